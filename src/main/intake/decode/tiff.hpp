// The Tiff decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes Tiff data held in memory; `check` is made on the size of the
/// first directory once its tags have been read.
Expected<DecodedImage, IntakeError> decode_tiff(std::span<const std::uint8_t> bytes, const SizeCheck& check);

/// Decodes Tiff data held in memory, whatever its size.
Expected<DecodedImage, IntakeError> decode_tiff(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
