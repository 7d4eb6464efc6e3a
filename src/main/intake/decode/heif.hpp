// The Heif decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Decodes HEIF data held in memory into `sink`, started with the declared
/// size before libheif decodes: the primary image is decoded whole, into a
/// held image, within the memory budget with libheif's own planes.
SinkResult decode_heif(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes HEIF data (HEIC and other HEIF images) held in memory: the primary image, to 8-bit RGB or RGBA.
Expected<DecodedImage, IntakeError> decode_heif(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
