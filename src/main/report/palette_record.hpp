// The texts of a palette that the machine formats write: every field of
// every color, whatever the switches say.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hueloom/palette.hpp"

namespace hueloom {

/// One palette color as texts, each number in the shortest form that reads
/// back as its single-precision value (the table's digits).
struct ColorRecord {
  std::string hex;                   ///< "#C0B5B0"
  std::uint8_t r = 0, g = 0, b = 0;  ///< the 8-bit channels
  std::string h, s, l;               ///< hue in degrees, saturation and lightness in percent
  std::string lab_l, lab_a, lab_b;   ///< the centroid
  std::string dominance;             ///< the share of the pixels, a fraction 0..1
  float share = 0;                   ///< the same share as a number, for drawing
  std::string name;                  ///< the nearest color name
  std::string name_difference;       ///< CIE94 from the color to that name's color
};

/// What the machine formats write for one input: its palette, or the
/// message of its failure.
struct InputRecord {
  std::string input;                ///< the input text, a URL's password masked
  std::vector<ColorRecord> colors;  ///< in report order
  std::uint64_t elapsed_ms = 0;
  std::optional<std::string> error;  ///< set when the input failed
};

/// The record of `entry`.
ColorRecord color_record(const PaletteEntry& entry);

/// The records of `palette`, in its order.
std::vector<ColorRecord> color_records(std::span<const PaletteEntry> palette);

}  // namespace hueloom
