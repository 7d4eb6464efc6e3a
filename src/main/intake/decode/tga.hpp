// The Tga decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Decodes Tga data held in memory into `sink`. The palette and the length
/// of the data are checked before the sink is started; rows stream, except
/// those of bottom-up run-length data, which are held whole.
SinkResult decode_tga(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes Tga data held in memory.
Expected<DecodedImage, IntakeError> decode_tga(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
