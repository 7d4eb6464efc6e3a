// WCAG 2.x contrast ratios of a palette color and the text color that
// reads better on it.
#pragma once

#include <string_view>

#include "hueloom/color.hpp"

namespace hueloom {

struct Contrast {
  float white = 1;              ///< the ratio against white, 1 to 21
  float black = 1;              ///< the ratio against black, 1 to 21
  std::string_view text_color;  ///< "#000000" when black reads at least as well, else "#FFFFFF"
};

/// The relative luminance of `rgb` read as sRGB: 0.2126 R + 0.7152 G +
/// 0.0722 B of the linear channels, in single precision.
float relative_luminance(const RGB& rgb);

/// The contrast ratios (L1 + 0.05) / (L2 + 0.05), L1 the lighter, of `rgb`
/// against white (luminance 1) and black (0), and the better text color.
Contrast contrast_of(const RGB& rgb);

}  // namespace hueloom
