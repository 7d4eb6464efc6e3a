// The Gif decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Decodes Gif data held in memory into `sink`, started from the logical
/// screen's size before any record after the screen is read: the first
/// image drawn onto the screen, whose rows are put as they are drawn (those
/// of an interlaced image once its visible part is decoded).
SinkResult decode_gif(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes Gif data held in memory.
Expected<DecodedImage, IntakeError> decode_gif(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
