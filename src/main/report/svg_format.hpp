// The SVG form of the report: a strip of swatches per input.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "main/report/palette_record.hpp"

namespace hueloom {

/// One SVG document for the run: for each input that did not fail, its
/// text above a strip 800 units wide, one rectangle per color with a width
/// proportional to its dominance, filled with its hex color and labelled
/// with its hex code and name.
std::string svg_document(std::span<const InputRecord> records);

/// `text` for XML character data and attribute values: &, <, >, " and '
/// as references; control characters XML does not allow become U+FFFD.
std::string xml_text(std::string_view text);

}  // namespace hueloom
