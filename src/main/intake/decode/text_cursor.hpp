// A read position in a decoder's input, with the scanning that text headers
// need: lines, runs of bytes of one kind, decimal numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "utils/expected.hpp"

namespace hueloom {

// --- Interface ---

/// Header white space: space, tab, line feed, carriage return, vertical tab
/// and form feed.
bool is_space(std::uint8_t c);
/// A space or a tab, the separators within a line.
bool is_blank(std::uint8_t c);
bool is_digit(std::uint8_t c);

/// Why read_decimal() found no number.
enum class DecimalFault {
  missing,    ///< the next byte is not a digit (or there is none)
  too_large,  ///< the digits pass UINT32_MAX
};

/// The bytes of an input and the position of the next one to read. Header
/// text and binary data are read from the same position.
struct TextCursor {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;

  /// A cursor at the start of `text`.
  static TextCursor over(std::string_view text);

  bool at_end() const { return pos >= bytes.size(); }
  std::size_t remaining() const { return bytes.size() - pos; }
  /// The next byte; not at the end.
  std::uint8_t peek() const { return bytes[pos]; }

  /// The bytes [start, end) as text.
  std::string_view text(std::size_t start, std::size_t end) const;

  /// Moves past the bytes for which `keep` holds.
  template <class Predicate>
  void skip_while(Predicate keep);

  /// The bytes from here for which `keep` holds, moving past them.
  template <class Predicate>
  std::string_view take_while(Predicate keep);

  /// The next line without its "\n", moving past the "\n"; nullopt (not
  /// moving) when no "\n" follows.
  std::optional<std::string_view> read_line();

  /// The decimal number that starts here, moving past its digits; a run of
  /// digits beyond UINT32_MAX fails with too_large as soon as it passes it.
  Expected<std::uint32_t, DecimalFault> read_decimal();
};

// --- Implementation ---

template <class Predicate>
void TextCursor::skip_while(Predicate keep) {
  while (!at_end() && keep(peek())) ++pos;
}

template <class Predicate>
std::string_view TextCursor::take_while(Predicate keep) {
  const std::size_t start = pos;
  skip_while(keep);
  return text(start, pos);
}

}  // namespace hueloom
