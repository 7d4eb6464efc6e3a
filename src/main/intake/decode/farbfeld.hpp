// The Farbfeld decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Decodes Farbfeld data held in memory into `sink`, row by row, started
/// once the data has been checked to be as long as the header says.
SinkResult decode_farbfeld(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes Farbfeld data held in memory.
Expected<DecodedImage, IntakeError> decode_farbfeld(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
