// The Bmp decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes Bmp data held in memory.
Expected<DecodedImage, IntakeError> decode_bmp(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
