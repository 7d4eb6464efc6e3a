// Placeholder until the Ico decoder lands.
#include "main/decode/ico.hpp"

namespace hueloom {

Expected<DecodedImage, IntakeError> decode_ico(std::span<const std::uint8_t>) {
  return Unexpected{format_error(ImageFormat::Ico, "not supported yet")};
}

}  // namespace hueloom
