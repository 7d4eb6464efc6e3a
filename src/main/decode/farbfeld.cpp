// Placeholder until the Farbfeld decoder lands.
#include "main/decode/farbfeld.hpp"

namespace hueloom {

Expected<DecodedImage, IntakeError> decode_farbfeld(std::span<const std::uint8_t>) {
  return Unexpected{format_error(ImageFormat::Farbfeld, "not supported yet")};
}

}  // namespace hueloom
