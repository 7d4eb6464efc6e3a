// The Tiff decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Decodes Tiff data held in memory into `sink`, which is started once the
/// tags of the first directory have been read. Rows stream; an image the
/// RGBA reader converts fails with "Image is too large" when one strip or
/// one row of tiles, converted, would not fit the memory budget.
SinkResult decode_tiff(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes Tiff data held in memory; `check` is made on the size of the
/// first directory once its tags have been read.
Expected<DecodedImage, IntakeError> decode_tiff(std::span<const std::uint8_t> bytes, const SizeCheck& check);

/// Decodes Tiff data held in memory, whatever its size.
Expected<DecodedImage, IntakeError> decode_tiff(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
