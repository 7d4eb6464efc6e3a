// Floating-point samples on a 0..1 scale (Radiance colors, floating-point
// Tiff samples) brought to 8 bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace hueloom {

/// `value` clamped to 0..1, times 255, rounded to nearest: linear, without
/// tone mapping or gamma. NaN gives 0.
inline std::uint8_t unit_sample_to_8bit(float value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

}  // namespace hueloom
