// The Jpeg decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Decodes Jpeg data held in memory into `sink`, started once the markers
/// before the first scan have been read: the rows go on as libjpeg puts
/// them out. Data in several scans (progressive data) is read whole first,
/// its coefficients held by libjpeg within the memory budget.
SinkResult decode_jpeg(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes Jpeg data held in memory.
Expected<DecodedImage, IntakeError> decode_jpeg(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
