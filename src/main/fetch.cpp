// Placeholder until the HTTP client lands.
#include "main/fetch.hpp"

namespace hueloom {

Expected<std::vector<std::uint8_t>, IntakeError> fetch_url(const std::string&, const FetchLimits&) {
  return Unexpected{IntakeError{"builder error: not supported yet"}};
}

}  // namespace hueloom
