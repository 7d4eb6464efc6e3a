// Placeholder until the Png decoder lands.
#include "main/decode/png.hpp"

namespace hueloom {

Expected<DecodedImage, IntakeError> decode_png(std::span<const std::uint8_t>) {
  return Unexpected{format_error(ImageFormat::Png, "not supported yet")};
}

}  // namespace hueloom
