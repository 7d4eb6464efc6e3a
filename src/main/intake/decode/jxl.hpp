// The Jxl decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Decodes JPEG XL data held in memory into `sink`, started with the size in
/// the basic information before any frame is decoded: the first frame is
/// decoded whole, into a held image, within the memory budget with the
/// buffers libjxl keeps.
SinkResult decode_jxl(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes JPEG XL data (a bare codestream or a container) held in memory: the first frame, to 8-bit RGB or RGBA.
Expected<DecodedImage, IntakeError> decode_jxl(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
