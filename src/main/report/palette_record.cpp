/*
 * Turns palette entries into records of texts, in palette order. Each centroid is converted to
 * 8-bit RGB once, and the hex code, the channels and the HSL texts all derive from that color,
 * while the LAB texts and the nearest name come from the centroid itself.
 */
#include "main/report/palette_record.hpp"

#include "hueloom/color.hpp"
#include "utils/color_name_table.hpp"

namespace hueloom {

ColorRecord color_record(const PaletteEntry& entry) {
  const RGB rgb = RGB::from_lab(entry.centroid);
  const HSL hsl = HSL::from_rgb(rgb);
  const ColorNameTable& names = ColorNameTable::get();
  // The index found in names.colors also picks the text from names.names, so both must keep the
  // same order.
  const LAB::Nearest nearest = entry.centroid.nearest(names.colors);
  ColorRecord record;
  record.hex = rgb.hex();
  record.r = rgb.r;
  record.g = rgb.g;
  record.b = rgb.b;
  // The products of to_string(HSL), so that the digits are the table's.
  record.h = format_float(hsl.h * 360.0f);
  record.s = format_float(hsl.s * 100.0f);
  record.l = format_float(hsl.l * 100.0f);
  record.lab_l = format_float(entry.centroid.l);
  record.lab_a = format_float(entry.centroid.a);
  record.lab_b = format_float(entry.centroid.b);
  record.dominance = format_float(entry.dominance);
  record.share = entry.dominance;
  record.name = names.names[nearest.index];
  record.name_difference = format_float(nearest.difference);
  return record;
}

std::vector<ColorRecord> color_records(std::span<const PaletteEntry> palette) {
  std::vector<ColorRecord> records;
  records.reserve(palette.size());
  for (const PaletteEntry& entry : palette) records.push_back(color_record(entry));
  return records;
}

}  // namespace hueloom
