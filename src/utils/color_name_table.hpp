// The embedded table of 2,445 named colors and the nearest-name lookup.
#pragma once

#include <string>
#include <vector>

#include "hueloom/color.hpp"

namespace hueloom {

struct ColorNameTable {
  std::vector<std::string> names;  ///< position i names colors[i]
  std::vector<LAB> colors;

  /// The process-wide table, decoded from the embedded data on first use.
  static const ColorNameTable& get();

  /// The name of the table color nearest to `color` (CIE94 from `color`).
  static const std::string& nearest_name(const LAB& color);
};

}  // namespace hueloom
