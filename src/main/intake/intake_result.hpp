// What image intake gives for one input.
#pragma once

#include <cstdint>
#include <vector>

#include "hueloom/palette.hpp"
#include "main/intake/image/color_profile.hpp"

namespace hueloom {

struct IntakeResult {
  std::vector<PaletteEntry> palette;  ///< largest dominance first
  std::uint64_t elapsed_ms = 0;       ///< conversion, clustering and sorting only
  ProfileUse profile{};               ///< with the conversion to sRGB: the profile applied, or its problem
};

}  // namespace hueloom
