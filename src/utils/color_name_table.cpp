// Placeholder until the embedded name table lands.
#include "utils/color_name_table.hpp"

namespace hueloom {

const ColorNameTable& ColorNameTable::get() {
  static const ColorNameTable table{{"Black"}, {LAB{0, 0, 0}}};
  return table;
}

const std::string& ColorNameTable::nearest_name(const LAB& color) {
  const ColorNameTable& table = get();
  return table.names[color.nearest(table.colors).index];
}

}  // namespace hueloom
