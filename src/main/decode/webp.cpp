// Placeholder until the WebP decoder lands.
#include "main/decode/webp.hpp"

namespace hueloom {

Expected<DecodedImage, IntakeError> decode_webp(std::span<const std::uint8_t>) {
  return Unexpected{format_error(ImageFormat::WebP, "not supported yet")};
}

}  // namespace hueloom
