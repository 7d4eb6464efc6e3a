// The Dds decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes Dds data held in memory.
Expected<DecodedImage, IntakeError> decode_dds(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
