// What image intake gives for one input.
#pragma once

#include <cstdint>
#include <vector>

#include "hueloom/palette.hpp"
#include "main/intake/image/color_profile.hpp"
#include "main/intake/image/decoded_image.hpp"

namespace hueloom {

struct IntakeResult {
  std::vector<PaletteEntry> palette;  ///< largest dominance first
  std::uint64_t elapsed_ms = 0;       ///< conversion, clustering and sorting only
  DecodedImage thumbnail;             ///< 8-bit RGBA, when asked for; otherwise empty
  /// With --snap, the RGB of the pixel each entry was moved to, in palette
  /// order: the report shows these bytes, not the centroid's conversion.
  /// Empty otherwise.
  std::vector<RGB> exact;
  ProfileUse profile{};  ///< with the conversion to sRGB: the profile applied, or its problem
};

}  // namespace hueloom
