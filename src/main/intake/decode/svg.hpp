// The Svg decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Renders SVG data held in memory into `sink`, as decode_svg() does: the
/// sink is started with the canvas size once the document is parsed, and
/// the canvas is held whole.
SinkResult decode_svg(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes SVG data (or gzip-compressed SVG) held in memory, rendered on a transparent background
/// so that its longer side is 512 pixels (the sampled size, so that it needs
/// no resampling): 8-bit RGBA, not premultiplied.
Expected<DecodedImage, IntakeError> decode_svg(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
