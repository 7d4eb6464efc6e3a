// A resampled image, with its pixel list when that was converted while the
// image was being resampled.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "hueloom/color.hpp"
#include "main/intake/image/image.hpp"

namespace hueloom {

struct SampledImage {
  DecodedImage image;
  /// collect_pixels(image), when it was converted row by row as the rows
  /// were finished; empty otherwise.
  std::optional<std::vector<LAB>> pixels;
  /// Time spent converting `pixels`, the sum over the rows.
  std::chrono::steady_clock::duration conversion_time{};
};

}  // namespace hueloom
