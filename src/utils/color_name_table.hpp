// The embedded table of 2,445 named colors and the nearest-name lookup.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hueloom/color.hpp"
#include "utils/expected.hpp"

namespace hueloom {

struct ColorNameTable {
  std::vector<std::string> names;  ///< position i names colors[i]
  std::vector<LAB> colors;

  /// The process-wide table, decoded from the embedded data on first use.
  /// Exactly one caller builds it; concurrent first callers wait for it. A
  /// defect in the embedded data stops the program with an internal error.
  static const ColorNameTable& get();

  /// The name of the table color nearest to `color` (CIE94 from `color`).
  static const std::string& nearest_name(const LAB& color);

  /// The table held by `cbor`: one CBOR map from color keys (text, see
  /// parse_key) to names (text), with nothing after it and at least one
  /// pair. A repeated key keeps its last name. The error text says what is
  /// wrong; the CBOR reader's own messages are passed on unchanged.
  static Expected<ColorNameTable, std::string> decode(std::span<const std::uint8_t> cbor);

  /// decode(cbor), or, when the data has a defect, an internal-error
  /// message on standard error and the end of the program. For the
  /// embedded data, which is part of the program.
  static ColorNameTable decode_or_die(std::span<const std::uint8_t> cbor);

  /// The color a key spells: every "#" removed, lowercased, then a
  /// hexadecimal number of at most 64 bits with an optional leading "+";
  /// r, g and b are its bits 16-23, 8-15 and 0-7, higher bits are ignored.
  static Expected<RGB, std::string> parse_key(std::string_view key);
};

}  // namespace hueloom
