// The WebP decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Decodes WebP data held in memory into `sink`, started from the size in
/// the header before anything is decoded: a still image as a frame held
/// whole, or the first frame of an animation with the canvas rows around
/// it; what is held, with libwebp's own buffers, must fit the memory
/// budget ("Image is too large").
SinkResult decode_webp(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes WebP data held in memory.
Expected<DecodedImage, IntakeError> decode_webp(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
