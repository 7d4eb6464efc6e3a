// Placeholder until the Tga decoder lands.
#include "main/decode/tga.hpp"

namespace hueloom {

Expected<DecodedImage, IntakeError> decode_tga(std::span<const std::uint8_t>) {
  return Unexpected{format_error(ImageFormat::Tga, "not supported yet")};
}

}  // namespace hueloom
