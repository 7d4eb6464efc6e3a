// Image intake: from a file path or URL to a palette sorted by dominance.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "utils/expected.hpp"
#include "main/intake/image/intake_error.hpp"
#include "main/intake/intake_result.hpp"

namespace hueloom {

/// Fetches or reads `input`, decodes and resamples it to 512 pixels on its
/// longer side, and clusters it into `count` colors: with the draws seeded
/// by `seed` when one is given, otherwise with random draws.
Expected<IntakeResult, IntakeError> hueloom(std::string_view input, std::uint8_t count,
                                            std::optional<std::uint64_t> seed = std::nullopt);

}  // namespace hueloom
