// The farbfeld decoder: "farbfeld", big-endian 32-bit width and height, then
// 16-bit big-endian RGBA samples, row by row. Too small a format for a
// library; the decoder checks the size before it allocates.
#include "main/intake/decode/farbfeld.hpp"

#include <cstring>

#include "main/intake/decode/byte_order.hpp"

namespace hueloom {

namespace {

constexpr std::size_t header_bytes = 16;

}  // namespace

Expected<DecodedImage, IntakeError> decode_farbfeld(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "farbfeld", 8) != 0) {
    return Unexpected{format_error(ImageFormat::Farbfeld, "missing \"farbfeld\" signature")};
  }
  if (bytes.size() < header_bytes) return Unexpected{format_error(ImageFormat::Farbfeld, "header is truncated")};
  const std::uint32_t width = read_be32(bytes.data() + 8);
  const std::uint32_t height = read_be32(bytes.data() + 12);
  HUELOOM_TRY(needed, checked_image_bytes(width, height, PixelLayout::Rgba16));
  if (bytes.size() - header_bytes < needed) {
    return Unexpected{format_error(ImageFormat::Farbfeld, "pixel data is truncated")};
  }
  HUELOOM_TRY(image, allocate_image(width, height, PixelLayout::Rgba16));
  const std::uint8_t* in = bytes.data() + header_bytes;
  for (std::size_t i = 0; i < needed; i += 2) {
    const std::uint16_t sample = read_be16(in + i);
    std::memcpy(image.data.data() + i, &sample, 2);
  }
  return image;
}

}  // namespace hueloom
