// The WebP decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes WebP data held in memory.
Expected<DecodedImage, IntakeError> decode_webp(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
