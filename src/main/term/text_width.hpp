// How many terminal columns a text takes.
#pragma once

#include <cstddef>
#include <string_view>

namespace hueloom {

/// The display width of UTF-8 `text`: C0 and C1 controls count 0, printable
/// ASCII 1, other characters their Unicode width (2 for East Asian wide,
/// 0 for combining marks); then every character from a "[" right after an
/// escape up to and including the next "m" is taken off again, so color
/// sequences take no room. A byte that is not valid UTF-8 counts 1.
std::size_t display_width(std::string_view text);

}  // namespace hueloom
