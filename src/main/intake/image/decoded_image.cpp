// Sample layouts.
#include "main/intake/image/decoded_image.hpp"

namespace hueloom {

int channel_count(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Gray8:
    case PixelLayout::Gray16: return 1;
    case PixelLayout::GrayAlpha8:
    case PixelLayout::GrayAlpha16: return 2;
    case PixelLayout::Rgb8:
    case PixelLayout::Rgb16: return 3;
    case PixelLayout::Rgba8:
    case PixelLayout::Rgba16: return 4;
  }
  // Reached only by a value outside the enum; four is the largest count above.
  return 4;
}

int sample_bytes(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Gray16:
    case PixelLayout::GrayAlpha16:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgba16: return 2;
    // The 8-bit layouts land here, so a new 16-bit layout must be listed above or its size comes
    // out halved.
    default: return 1;
  }
}

}  // namespace hueloom
