// Placeholder until the Hdr decoder lands.
#include "main/decode/hdr.hpp"

namespace hueloom {

Expected<DecodedImage, IntakeError> decode_hdr(std::span<const std::uint8_t>) {
  return Unexpected{format_error(ImageFormat::Hdr, "not supported yet")};
}

}  // namespace hueloom
