/*
 * Scans header text in place: returned views point into the input, which must outlive them, and
 * reads advance pos only past what they accept.
 */
#include "main/intake/decode/text_cursor.hpp"

#include <algorithm>

namespace hueloom {

bool is_space(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_blank(std::uint8_t c) {
  return c == ' ' || c == '\t';
}

bool is_digit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

TextCursor TextCursor::over(std::string_view text) {
  return TextCursor{{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}};
}

std::string_view TextCursor::text(std::size_t start, std::size_t end) const {
  return {reinterpret_cast<const char*>(bytes.data()) + start, end - start};
}

std::optional<std::string_view> TextCursor::read_line() {
  const auto* begin = bytes.data() + pos;
  const auto* end = bytes.data() + bytes.size();
  const auto* newline = std::find(begin, end, '\n');
  if (newline == end) return std::nullopt;
  const std::size_t start = pos;
  pos += static_cast<std::size_t>(newline - begin) + 1;
  // pos is already past the line feed, so pos - 1 drops it; a carriage return before it stays.
  return text(start, pos - 1);
}

Expected<std::uint32_t, DecimalFault> TextCursor::read_decimal() {
  if (at_end() || !is_digit(peek())) return Unexpected{DecimalFault::missing};
  std::uint64_t value = 0;
  while (!at_end() && is_digit(peek())) {
    value = value * 10 + (peek() - '0');
    // Testing after each digit keeps the 64-bit value from wrapping; 4294967296 fails on its last
    // digit, with pos still on that digit.
    if (value > UINT32_MAX) return Unexpected{DecimalFault::too_large};
    ++pos;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace hueloom
