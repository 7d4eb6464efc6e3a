// Placeholder until the Gif decoder lands.
#include "main/decode/gif.hpp"

namespace hueloom {

Expected<DecodedImage, IntakeError> decode_gif(std::span<const std::uint8_t>) {
  return Unexpected{format_error(ImageFormat::Gif, "not supported yet")};
}

}  // namespace hueloom
