// Resampling a decoded image to an exact size with a Catmull-Rom filter.
#pragma once

#include <cstdint>

#include "main/intake/image/image.hpp"
#include "main/intake/image/intake_error.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// Length of the longer side after resampling.
inline constexpr std::uint32_t sample_side = 512;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend constexpr bool operator==(const ImageSize&, const ImageSize&) = default;
};

/// The size with the longer side `sample_side` and the other side scaled in
/// proportion, truncated: 1024x768 -> 512x384, 100x100 -> 512x512,
/// 1100x2 -> 512x0. A 0x0 image gives 0x0.
ImageSize sampled_size(std::uint32_t width, std::uint32_t height);

/// `image` resampled to `size` in the same pixel layout: separable
/// Catmull-Rom (B = 0, C = 1/2), support widened by the scale factor when
/// shrinking, window clipped at the image's edges with its weights
/// normalized to 1, rounded to nearest and clamped. An axis whose length
/// stays the same is copied unchanged. `image` and `size` must have no zero
/// side and `image.data` must hold exactly its pixels (checked).
Expected<DecodedImage, IntakeError> resample(const DecodedImage& image, ImageSize size);

}  // namespace hueloom
