// A small picture of an input: its sampled image as 8-bit RGBA, resampled
// again by the streaming resampler.
#include "main/intake/resample/thumbnail.hpp"

#include <cstddef>

#include "main/intake/image/pixel_conversion.hpp"
#include "main/intake/resample/resample_stream.hpp"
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
  // The tool's one resampler, given every row at once.
  auto resampler = StreamResampler::make(rgba.width, rgba.height, PixelLayout::Rgba8, size, DecodeLimits{});
  if (!resampler) return {};
  resampler->add_rows(rgba.data.data(), rgba.height);
  return resampler->take().image;
}

}  // namespace hueloom
