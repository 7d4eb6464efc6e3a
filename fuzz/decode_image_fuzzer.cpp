// Fuzz target: in-memory decoding in every format, through the resampler to
// the pixel list. The first byte picks the format (modulo the number of
// formats, in ImageFormat's order: Png, Jpeg, Gif, WebP, Tiff, Tga, Dds,
// Bmp, Ico, Hdr, Pnm, Farbfeld); the rest is the image.
#include <cstddef>
#include <cstdint>
#include <span>

#include "decode_pipeline.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hueloom;
  if (size < 1 || size > fuzz::max_input_bytes) return 0;
  const auto format = static_cast<ImageFormat>(data[0] % fuzz::format_count);
  fuzz::decode_to_pixels(std::span<const std::uint8_t>(data + 1, size - 1), format);
  return 0;
}
