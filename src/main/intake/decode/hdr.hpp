// The Hdr decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes Hdr data held in memory.
Expected<DecodedImage, IntakeError> decode_hdr(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
