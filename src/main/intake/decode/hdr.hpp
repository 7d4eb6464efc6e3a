// The Hdr decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Decodes Hdr data held in memory into `sink`, top row first, started
/// once the header has been read and the data checked to be long enough
/// for the smallest scan lines of its size.
SinkResult decode_hdr(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes Hdr data held in memory.
Expected<DecodedImage, IntakeError> decode_hdr(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
