// What image intake gives for one input.
#pragma once

#include <cstdint>
#include <vector>

#include "hueloom/palette.hpp"
#include "main/intake/image/decoded_image.hpp"

namespace hueloom {

struct IntakeResult {
  std::vector<PaletteEntry> palette;  ///< largest dominance first
  std::uint64_t elapsed_ms = 0;       ///< conversion, clustering and sorting only
  DecodedImage thumbnail;             ///< 8-bit RGBA, when asked for; otherwise empty
};

}  // namespace hueloom
