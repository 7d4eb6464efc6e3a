// The size an image is resampled to: 512 pixels on its longer side.
#pragma once

#include <cstdint>

namespace hueloom {

/// Length of the longer side after resampling.
inline constexpr std::uint32_t sample_side = 512;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend constexpr bool operator==(const ImageSize&, const ImageSize&) = default;
};

/// The size with the longer side `side` and the other side scaled in
/// proportion, truncated: 1024x768 -> 512x384, 100x100 -> 512x512,
/// 1100x2 -> 512x0. A 0x0 image gives 0x0.
ImageSize sampled_size(std::uint32_t width, std::uint32_t height, std::uint32_t side = sample_side);

}  // namespace hueloom
