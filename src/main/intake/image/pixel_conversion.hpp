// Decoded pixels read as 8-bit RGB and converted to LAB: what the resampler
// does with each row as it finishes it.
#pragma once

#include <cstddef>

#include "hueloom/color.hpp"
#include "main/intake/image/decoded_image.hpp"

namespace hueloom {

/// Converts pixels `begin` to `end` - 1 of `image` (counted row-major) to
/// LAB into `pixels[begin]` to `pixels[end - 1]`: gray copied to red, green
/// and blue, 16-bit samples cut to their high byte, alpha ignored.
void convert_pixels(const DecodedImage& image, std::size_t begin, std::size_t end, LAB* pixels);

/// Pixel `index` of `image` (counted row-major) as 8-bit RGB, read as
/// convert_pixels() reads it.
RGB rgb_at(const DecodedImage& image, std::size_t index);

/// Whether pixels of `layout` carry alpha.
bool has_alpha(PixelLayout layout);

/// The alpha of pixel `index` of `image` (counted row-major) cut to 8 bits;
/// 255 when the layout has none.
std::uint8_t alpha_at(const DecodedImage& image, std::size_t index);

}  // namespace hueloom
