// The Pnm decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes Pnm data held in memory.
Expected<DecodedImage, IntakeError> decode_pnm(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
