// The Jxl decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes JPEG XL data (a bare codestream or a container) held in memory: the first frame, to 8-bit RGB or RGBA.
Expected<DecodedImage, IntakeError> decode_jxl(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
