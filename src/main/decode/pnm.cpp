// Placeholder until the Pnm decoder lands.
#include "main/decode/pnm.hpp"

namespace hueloom {

Expected<DecodedImage, IntakeError> decode_pnm(std::span<const std::uint8_t>) {
  return Unexpected{format_error(ImageFormat::Pnm, "not supported yet")};
}

}  // namespace hueloom
