// Image intake: from a file path or URL to a palette sorted by dominance.
#include "main/intake/intake.hpp"

#include "main/intake/intake_steps.hpp"

namespace hueloom {

Expected<IntakeResult, IntakeError> hueloom(std::string_view input, std::uint8_t count, std::uint8_t alpha_threshold,
                                            std::optional<std::uint64_t> seed, bool to_srgb) {
  HUELOOM_TRY(sampled, load_sampled_image(input, {}, to_srgb));
  ProfileUse profile = std::move(sampled.profile);
  HUELOOM_TRY(result, palette_of_sampled(std::move(sampled), count, alpha_threshold, seed));
  result.profile = std::move(profile);
  return result;
}

}  // namespace hueloom
