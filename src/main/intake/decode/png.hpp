// The Png decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes Png data held in memory.
Expected<DecodedImage, IntakeError> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
