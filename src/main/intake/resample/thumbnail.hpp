// A small picture of an input for a page of palettes.
#pragma once

#include <cstdint>

#include "main/intake/image/decoded_image.hpp"

namespace hueloom {

/// `image` as 8-bit RGBA (gray copied to red, green and blue, 16-bit
/// samples cut to their high byte, opaque without alpha) resampled to
/// `side` pixels on its longer side (sampled_size()); an empty image when
/// that leaves no pixel.
DecodedImage thumbnail_of(const DecodedImage& image, std::uint32_t side);

}  // namespace hueloom
