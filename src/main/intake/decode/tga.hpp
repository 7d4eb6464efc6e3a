// The Tga decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes Tga data held in memory.
Expected<DecodedImage, IntakeError> decode_tga(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
