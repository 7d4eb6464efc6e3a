// Placeholder until the Jpeg decoder lands.
#include "main/decode/jpeg.hpp"

namespace hueloom {

Expected<DecodedImage, IntakeError> decode_jpeg(std::span<const std::uint8_t>) {
  return Unexpected{format_error(ImageFormat::Jpeg, "not supported yet")};
}

}  // namespace hueloom
