// The Farbfeld decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes Farbfeld data held in memory.
Expected<DecodedImage, IntakeError> decode_farbfeld(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
