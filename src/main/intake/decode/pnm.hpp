// The Pnm decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Decodes Pnm data held in memory into `sink`, row by row, started once
/// the header has been read and the data checked to be long enough for it.
SinkResult decode_pnm(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes Pnm data held in memory.
Expected<DecodedImage, IntakeError> decode_pnm(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
