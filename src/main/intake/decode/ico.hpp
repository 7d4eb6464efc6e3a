// The Ico decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Decodes Ico data held in memory into `sink`: a PNG entry streams as PNG
/// data does; a bitmap entry starts the sink with the size in its header
/// and is decoded whole.
SinkResult decode_ico(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes Ico data held in memory.
Expected<DecodedImage, IntakeError> decode_ico(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
