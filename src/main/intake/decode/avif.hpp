// The Avif decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Decodes AVIF data held in memory into `sink`, started with the size in
/// the container before any frame is decoded: the first frame is decoded
/// whole, into a held image, within the memory budget with libavif's
/// planes.
SinkResult decode_avif(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes AVIF data held in memory: the first frame, to 8-bit RGB or RGBA.
Expected<DecodedImage, IntakeError> decode_avif(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
