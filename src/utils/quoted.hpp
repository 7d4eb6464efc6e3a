// Writing arbitrary bytes as a double-quoted string literal.
#pragma once

#include <string>
#include <string_view>

namespace hueloom {

/// `text` in double quotation marks with backslash escapes: \" \\ \0 \t \r
/// \n, \u{hex} for other control, format and separator characters, \xHH
/// for bytes that are not valid UTF-8. The result is printable and never
/// carries a terminal control sequence.
std::string quoted(std::string_view text);

}  // namespace hueloom
