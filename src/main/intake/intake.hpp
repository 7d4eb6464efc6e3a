// Image intake: from a file path or URL to a palette sorted by dominance.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "main/intake/image/decode_limits.hpp"
#include "main/intake/image/intake_error.hpp"
#include "main/intake/intake_result.hpp"
#include "main/intake/resample/resampling_sink.hpp"
#include "main/intake/resample/sampled_image.hpp"
#include "main/options/run_options.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// Fetches or reads `input`, decodes and resamples it to 512 pixels on its
/// longer side, and clusters it into `count` colors, leaving out the pixels
/// whose resampled alpha is below `alpha_threshold`: with the draws seeded
/// by `seed` when one is given, otherwise with random draws, and applying
/// `controls` (palette_of_sampled). With a `thumbnail_side`, the result
/// holds the resampled image made that many pixels on its longer side
/// (thumbnail_of()). With `to_srgb` the pixels are converted from the
/// image's color profile to sRGB once resampled, and the result tells which
/// profile was applied. The decoding keeps within `limits` (with the run's
/// budget when they carry one), and resamples as `overlap` says
/// (load_sampled_image()).
Expected<IntakeResult, IntakeError> hueloom(std::string_view input, std::uint8_t count,
                                            std::uint8_t alpha_threshold = 0,
                                            std::optional<std::uint64_t> seed = std::nullopt,
                                            const PaletteControls& controls = {}, std::uint32_t thumbnail_side = 0,
                                            bool to_srgb = false, const DecodeLimits& limits = {},
                                            RowOverlap overlap = RowOverlap::Thread);

/// The rest of hueloom() for an image resampled already: the thumbnail,
/// when `thumbnail_side` asks for one, then palette_of_sampled().
Expected<IntakeResult, IntakeError> palette_of_image(SampledImage sampled, std::uint8_t count,
                                                     std::uint8_t alpha_threshold, std::optional<std::uint64_t> seed,
                                                     const PaletteControls& controls, std::uint32_t thumbnail_side);

}  // namespace hueloom
