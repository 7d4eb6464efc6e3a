// The Gif decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes Gif data held in memory.
Expected<DecodedImage, IntakeError> decode_gif(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
