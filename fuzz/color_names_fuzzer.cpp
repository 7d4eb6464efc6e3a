// Fuzz target: the color-name table's reader on arbitrary bytes.
// - decode either fails with a text or gives two lists of the same,
//   non-zero length;
// - parse_key on the input as text agrees with a plain reading of the key
//   rule: "#" dropped anywhere, case ignored, an optional leading "+", one
//   or more hexadecimal digits worth at most 64 bits; r, g, b from bits
//   16-23, 8-15 and 0-7.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "utils/color_name_table.hpp"

namespace {

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<hueloom::RGB> expected_key(std::string_view key) {
  std::string digits;
  for (char c : key) {
    if (c != '#') digits += c;
  }
  std::string_view rest = digits;
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t value = 0;
  bool started = false;
  int used = 0;  // hexadecimal digits from the first non-zero one
  for (char c : rest) {
    const int v = hex_value(c);
    if (v < 0) return std::nullopt;
    started = started || v != 0;
    if (started && ++used > 16) return std::nullopt;
    value = value << 4 | static_cast<std::uint64_t>(v);
  }
  return hueloom::RGB{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                      static_cast<std::uint8_t>(value)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using hueloom::ColorNameTable;
  if (size > 256 * 1024) return 0;
  const auto table = ColorNameTable::decode(std::span<const std::uint8_t>(data, size));
  if (table) {
    if (table->names.empty() || table->names.size() != table->colors.size()) broken("decoded lists do not pair up");
  } else if (table.error().empty()) {
    broken("decode failed without a text");
  }

  const std::string_view key(reinterpret_cast<const char*>(data), size);
  const auto rgb = ColorNameTable::parse_key(key);
  const auto expected = expected_key(key);
  if (rgb.has_value() != expected.has_value() || (rgb && !(*rgb == *expected))) {
    broken("parse_key disagrees on \"" + std::string(key) + "\"");
  }
  if (!rgb && rgb.error().empty()) broken("parse_key failed without a text");
  return 0;
}
