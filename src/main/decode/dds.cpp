// Placeholder until the Dds decoder lands.
#include "main/decode/dds.hpp"

namespace hueloom {

Expected<DecodedImage, IntakeError> decode_dds(std::span<const std::uint8_t>) {
  return Unexpected{format_error(ImageFormat::Dds, "not supported yet")};
}

}  // namespace hueloom
