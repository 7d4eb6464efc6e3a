// Writing arbitrary bytes as a double-quoted string literal, or with only
// their control characters escaped.
#pragma once

#include <string>
#include <string_view>

namespace hueloom {

/// `text` in double quotation marks with backslash escapes: \" \\ \0 \t \r
/// \n, \u{hex} for other control, format and separator characters, \xHH
/// for bytes that are not valid UTF-8. The result is printable and never
/// carries a terminal control sequence.
std::string quoted(std::string_view text);

/// `text` byte for byte, but for control characters (C0, DEL, C1), written
/// with the escapes of quoted(), and bytes that are not valid UTF-8, written
/// \xHH: a text that carries no terminal control sequence, and that is
/// `text` itself when it has none.
std::string with_controls_escaped(std::string_view text);

}  // namespace hueloom
