// The Png decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Decodes Png data held in memory into `sink`, started once the chunks
/// before the image data have been read: non-interlaced rows as they are
/// decoded, interlaced data as a held image.
SinkResult decode_png(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes Png data held in memory; `check` is made on the size in the
/// header once the chunks before the image data have been read.
Expected<DecodedImage, IntakeError> decode_png(std::span<const std::uint8_t> bytes, const SizeCheck& check);

/// Decodes Png data held in memory, whatever its size.
Expected<DecodedImage, IntakeError> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
