// Placeholder until the Bmp decoder lands.
#include "main/decode/bmp.hpp"

namespace hueloom {

Expected<DecodedImage, IntakeError> decode_bmp(std::span<const std::uint8_t>) {
  return Unexpected{format_error(ImageFormat::Bmp, "not supported yet")};
}

}  // namespace hueloom
