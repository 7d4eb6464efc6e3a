// The Png decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes Png data held in memory; `check` is made on the size in the
/// header once the chunks before the image data have been read.
Expected<DecodedImage, IntakeError> decode_png(std::span<const std::uint8_t> bytes, const SizeCheck& check);

/// Decodes Png data held in memory, whatever its size.
Expected<DecodedImage, IntakeError> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
