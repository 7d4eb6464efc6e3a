// Image intake: from a file path or URL to a palette sorted by dominance.
#include "main/intake/intake.hpp"

#include <optional>

#include "main/intake/image/memory_budget.hpp"
#include "main/intake/intake_steps.hpp"
#include "main/intake/resample/thumbnail.hpp"

namespace hueloom {

Expected<IntakeResult, IntakeError> hueloom(std::string_view input, std::uint8_t count, std::uint8_t alpha_threshold,
                                            std::optional<std::uint64_t> seed, const PaletteControls& controls,
                                            std::uint32_t thumbnail_side, bool to_srgb, const DecodeLimits& limits,
                                            RowOverlap overlap) {
  // The input's hold on the run's budget keeps the resampled image's charge
  // until its palette is made.
  std::optional<MemoryBudget> own_budget;
  MemoryHold hold(limits.budget != nullptr ? *limits.budget : own_budget.emplace(limits.max_memory), !is_stdin(input));
  HUELOOM_TRY(sampled, load_sampled_image(input, limits, to_srgb, InputKind::by_text, overlap, &hold));
  return palette_of_image(std::move(sampled), count, alpha_threshold, seed, controls, thumbnail_side);
}

Expected<IntakeResult, IntakeError> palette_of_image(SampledImage sampled, std::uint8_t count,
                                                     std::uint8_t alpha_threshold, std::optional<std::uint64_t> seed,
                                                     const PaletteControls& controls, std::uint32_t thumbnail_side) {
  ProfileUse profile = std::move(sampled.profile);
  // Made before the pixel list goes to the engine, which frees the image.
  DecodedImage thumbnail = thumbnail_side > 0 ? thumbnail_of(sampled.image, thumbnail_side) : DecodedImage{};
  HUELOOM_TRY(result, palette_of_sampled(std::move(sampled), count, alpha_threshold, seed, controls));
  result.thumbnail = std::move(thumbnail);
  result.profile = std::move(profile);
  return result;
}

}  // namespace hueloom
