// Placeholder until the Tiff decoder lands.
#include "main/decode/tiff.hpp"

namespace hueloom {

Expected<DecodedImage, IntakeError> decode_tiff(std::span<const std::uint8_t>) {
  return Unexpected{format_error(ImageFormat::Tiff, "not supported yet")};
}

}  // namespace hueloom
