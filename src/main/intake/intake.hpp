// Image intake: from a file path or URL to a palette sorted by dominance.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "main/intake/image/intake_error.hpp"
#include "main/intake/intake_result.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// Fetches or reads `input`, decodes and resamples it to 512 pixels on its
/// longer side, and clusters it into `count` colors, leaving out the pixels
/// whose resampled alpha is below `alpha_threshold`: with the draws seeded
/// by `seed` when one is given, otherwise with random draws. With
/// `to_srgb` the pixels are converted from the image's color profile to
/// sRGB once resampled, and the result tells which profile was applied.
Expected<IntakeResult, IntakeError> hueloom(std::string_view input, std::uint8_t count,
                                            std::uint8_t alpha_threshold = 0,
                                            std::optional<std::uint64_t> seed = std::nullopt, bool to_srgb = false);

}  // namespace hueloom
