// The Ico decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes Ico data held in memory.
Expected<DecodedImage, IntakeError> decode_ico(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
