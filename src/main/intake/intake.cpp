// Image intake: from a file path or URL to a palette sorted by dominance.
#include "main/intake/intake.hpp"

#include "main/intake/intake_steps.hpp"

namespace hueloom {

Expected<IntakeResult, IntakeError> hueloom(std::string_view input, std::uint8_t count, std::uint8_t alpha_threshold,
                                            std::optional<std::uint64_t> seed, const PaletteControls& controls) {
  HUELOOM_TRY(sampled, load_sampled_image(input));
  return palette_of_sampled(std::move(sampled), count, alpha_threshold, seed, controls);
}

}  // namespace hueloom
