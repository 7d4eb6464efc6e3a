// The Bmp decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Decodes Bmp data held in memory into `sink` (see decode_dib()).
SinkResult decode_bmp(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes Bmp data held in memory.
Expected<DecodedImage, IntakeError> decode_bmp(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
