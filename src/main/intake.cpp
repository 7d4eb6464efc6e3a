// Placeholder until image intake lands.
#include "main/intake.hpp"

namespace hueloom {

Expected<IntakeResult, IntakeError> hueloom(std::string_view, std::uint8_t) {
  return Unexpected{IntakeError{"not supported yet"}};
}

}  // namespace hueloom
