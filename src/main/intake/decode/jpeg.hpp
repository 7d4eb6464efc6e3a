// The Jpeg decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes Jpeg data held in memory.
Expected<DecodedImage, IntakeError> decode_jpeg(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
