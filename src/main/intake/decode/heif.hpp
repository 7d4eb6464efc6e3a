// The Heif decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes HEIF data (HEIC and other HEIF images) held in memory: the primary image, to 8-bit RGB or RGBA.
Expected<DecodedImage, IntakeError> decode_heif(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
