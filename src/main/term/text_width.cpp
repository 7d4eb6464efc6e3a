/*
 * Measures every character first, then scans for color sequences and subtracts their width; both
 * passes count through the same helper, so what comes off matches what went in.
 */
#include "main/term/text_width.hpp"

#include <utf8proc.h>

namespace hueloom {
namespace {

constexpr char escape = '\x1b';

std::size_t char_width(utf8proc_int32_t c) {
  if (c < 32 || (c >= 127 && c <= 159)) return 0;
  if (c < 127) return 1;
  return static_cast<std::size_t>(utf8proc_charwidth(c));
}

// The width of the characters in `text`, sequences included.
std::size_t raw_width(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto remaining = static_cast<utf8proc_ssize_t>(text.size());
  std::size_t width = 0;
  while (remaining > 0) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t length = utf8proc_iterate(bytes, remaining, &c);
    if (length <= 0) {
      // A decoding error gives a negative length; stepping one byte instead keeps the loop moving
      // forward.
      length = 1;
      width += 1;
    } else {
      width += char_width(c);
    }
    bytes += length;
    remaining -= length;
  }
  return width;
}

}  // namespace

std::size_t display_width(std::string_view text) {
  std::size_t width = raw_width(text);
  for (std::size_t pos = text.find(escape); pos != std::string_view::npos; pos = text.find(escape, pos + 1)) {
    if (pos + 1 >= text.size() || text[pos + 1] != '[') continue;
    const std::size_t end = text.find('m', pos + 1);
    if (end == std::string_view::npos) break;
    // The escape itself counted 0, so only "[" through "m" comes off: ESC[1mA measures 4, less 3,
    // leaves 1.
    width -= raw_width(text.substr(pos + 1, end - pos));
    pos = end;
  }
  return width;
}

}  // namespace hueloom
