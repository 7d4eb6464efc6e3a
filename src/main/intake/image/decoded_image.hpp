// Decoded pixels: the sample layouts a decoder may produce and an image
// held whole.
#pragma once

#include <cstdint>
#include <vector>

namespace hueloom {

/// Sample layouts a decoder may produce. 16-bit samples are stored in host
/// byte order, two bytes each.
enum class PixelLayout { Gray8, GrayAlpha8, Rgb8, Rgba8, Gray16, GrayAlpha16, Rgb16, Rgba16 };

/// Channels per pixel of `layout` (1 to 4).
int channel_count(PixelLayout layout);
/// Bytes per sample of `layout` (1 or 2).
int sample_bytes(PixelLayout layout);

/// A decoded image: rows top to bottom, pixels left to right, tightly packed.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgba8;
  std::vector<std::uint8_t> data;  ///< width * height * channels * sample bytes
};

}  // namespace hueloom
