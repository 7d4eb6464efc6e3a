// A resampled image with its pixel list, converted while the image was
// being resampled.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "hueloom/color.hpp"
#include "main/intake/image/color_profile.hpp"
#include "main/intake/image/decoded_image.hpp"

namespace hueloom {

struct SampledImage {
  DecodedImage image;
  /// Every pixel of `image` as LAB, rows from the top, converted row by
  /// row as the rows were finished: gray copied to red, green and blue,
  /// 16-bit samples cut to their high byte, alpha ignored.
  std::vector<LAB> pixels;
  /// Time spent converting `pixels`, the sum over the rows.
  std::chrono::steady_clock::duration conversion_time{};
  /// What became of the image's color profile when it was converted to
  /// sRGB; nothing without the conversion.
  ProfileUse profile{};
};

}  // namespace hueloom
