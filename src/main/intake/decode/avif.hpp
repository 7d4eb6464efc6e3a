// The Avif decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes AVIF data held in memory: the first frame, to 8-bit RGB or RGBA.
Expected<DecodedImage, IntakeError> decode_avif(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
