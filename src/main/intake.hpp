// Image intake: from a file path or URL to a palette sorted by dominance.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hueloom/palette.hpp"
#include "main/expected.hpp"
#include "main/intake_error.hpp"

namespace hueloom {

struct IntakeResult {
  std::vector<PaletteEntry> palette;  ///< largest dominance first
  std::uint64_t elapsed_ms = 0;       ///< conversion, clustering and sorting only
};

/// Fetches or reads `input`, decodes and resamples it to 512 pixels on its
/// longer side, and clusters it into `count` colors.
Expected<IntakeResult, IntakeError> hueloom(std::string_view input, std::uint8_t count);

}  // namespace hueloom
