// The pixel bound and the allocation of images within it.
#include "main/intake/image/decode_limits.hpp"

namespace hueloom {

Expected<std::size_t, IntakeError> DecodeLimits::image_bytes(std::uint64_t width, std::uint64_t height,
                                                             PixelLayout layout) const {
  const std::uint64_t pixel_bytes = static_cast<std::uint64_t>(channel_count(layout) * sample_bytes(layout));
  // Each factor is checked against the bound before it is multiplied, so
  // the products cannot overflow.
  if (width > max_decoded_bytes || height > max_decoded_bytes) return Unexpected{too_large_error()};
  const std::uint64_t row = width * pixel_bytes;
  if (row > max_decoded_bytes || (row != 0 && height > max_decoded_bytes / row)) {
    return Unexpected{too_large_error()};
  }
  return static_cast<std::size_t>(row * height);
}

Expected<DecodedImage, IntakeError> allocate_image(const DecodeLimits& limits, std::uint32_t width,
                                                   std::uint32_t height, PixelLayout layout) {
  HUELOOM_TRY(bytes, limits.image_bytes(width, height, layout));
  return allocating([&] { return DecodedImage{width, height, layout, std::vector<std::uint8_t>(bytes)}; });
}

}  // namespace hueloom
