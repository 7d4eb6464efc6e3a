// Fuzz target: in-memory decoding in every format, through the resampler to
// the pixel list. The first byte picks the format (modulo the number of
// formats, in ImageFormat's order: Png, Jpeg, Gif, WebP, Tiff, Tga, Dds,
// Bmp, Ico, Hdr, Pnm, Farbfeld, Heif, Avif, Jxl, Svg); the rest is the
// image.
#include <cstddef>
#include <cstdint>

#include "decode_pipeline.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hueloom::fuzz;
  if (const auto input = split_input(data, size)) decode_to_pixels(input->bytes, input->format);
  return 0;
}
