#include "main/intake/resample/thumbnail.hpp"

#include <cstddef>

#include "main/intake/image/pixel_conversion.hpp"
#include "main/intake/resample/resample_8bit.hpp"
#include "main/intake/resample/sampled_size.hpp"

namespace hueloom {

DecodedImage thumbnail_of(const DecodedImage& image, std::uint32_t side) {
  const ImageSize size = sampled_size(image.width, image.height, side);
  if (size.width == 0 || size.height == 0) return {};
  DecodedImage rgba{image.width, image.height, PixelLayout::Rgba8, {}};
  const std::size_t pixels = std::size_t{image.width} * image.height;
  rgba.data.resize(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const RGB rgb = rgb_at(image, i);
    std::uint8_t* out = rgba.data.data() + i * 4;
    out[0] = rgb.r;
    out[1] = rgb.g;
    out[2] = rgb.b;
    out[3] = alpha_at(image, i);
  }
  if (size.width == image.width && size.height == image.height) return rgba;
  DecodedImage out{size.width, size.height, PixelLayout::Rgba8, {}};
  out.data.resize(std::size_t{size.width} * size.height * 4);
  resample_whole_8bit(rgba, out);
  return out;
}

}  // namespace hueloom
