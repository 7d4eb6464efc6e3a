// The Tiff decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes Tiff data held in memory.
Expected<DecodedImage, IntakeError> decode_tiff(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
