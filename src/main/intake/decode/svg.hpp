// The Svg decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// Decodes SVG data (or gzip-compressed SVG) held in memory, rendered on a transparent background
/// so that its longer side is 512 pixels (the sampled size, so that it needs
/// no resampling): 8-bit RGBA, not premultiplied.
Expected<DecodedImage, IntakeError> decode_svg(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
