// Decoded pixels converted to LAB.
#include "main/intake/image/pixel_conversion.hpp"

#include <cstdint>
#include <cstring>

namespace hueloom {

namespace {

/// The sample at `p` cut to 8 bits.
std::uint8_t byte_at(const std::uint8_t* p, int bytes) {
  if (bytes == 1) return *p;
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<std::uint8_t>(v / 256);
}

/// The pixel at `p`, of `channels` samples of `bytes` each, as 8-bit RGB.
RGB rgb_of(const std::uint8_t* p, int channels, int bytes) {
  if (channels <= 2) {  // gray, maybe with alpha
    const std::uint8_t gray = byte_at(p, bytes);
    return RGB{gray, gray, gray};
  }
  return RGB{byte_at(p, bytes), byte_at(p + bytes, bytes), byte_at(p + 2 * bytes, bytes)};
}

}  // namespace

RGB rgb_at(const DecodedImage& image, std::size_t index) {
  const int channels = channel_count(image.layout);
  const int bytes = sample_bytes(image.layout);
  return rgb_of(image.data.data() + index * static_cast<std::size_t>(channels * bytes), channels, bytes);
}

bool has_alpha(PixelLayout layout) {
  const int channels = channel_count(layout);
  return channels == 2 || channels == 4;
}

std::uint8_t alpha_at(const DecodedImage& image, std::size_t index) {
  if (!has_alpha(image.layout)) return 255;
  const auto channels = static_cast<std::size_t>(channel_count(image.layout));
  const int bytes = sample_bytes(image.layout);
  return byte_at(image.data.data() + (index * channels + channels - 1) * static_cast<std::size_t>(bytes), bytes);
}

void convert_pixels(const DecodedImage& image, std::size_t begin, std::size_t end, LAB* pixels) {
  const int channels = channel_count(image.layout);
  const int bytes = sample_bytes(image.layout);
  const std::size_t stride = static_cast<std::size_t>(channels * bytes);
  // A pixel equal to the one before it reuses its conversion: flat areas
  // are common and the cube roots are the cost.
  RGB previous{};
  LAB converted = LAB::from_rgb(previous);
  for (std::size_t i = begin; i < end; ++i) {
    const RGB rgb = rgb_of(image.data.data() + i * stride, channels, bytes);
    if (!(rgb == previous)) {
      previous = rgb;
      converted = LAB::from_rgb(rgb);
    }
    pixels[i] = converted;
  }
}

}  // namespace hueloom
