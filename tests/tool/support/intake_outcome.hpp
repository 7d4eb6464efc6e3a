// What hueloom() makes of one input, as one text: its error message, or
// "a palette of N".
#pragma once

#include <string>
#include <string_view>

#include "main/intake/intake.hpp"

namespace hueloom::testing {

inline const std::string undetermined = "The image format could not be determined";

inline std::string message_of(std::string_view input, std::uint8_t count = 5) {
  const auto result = ::hueloom::hueloom(input, count);
  return result ? "a palette of " + std::to_string(result->palette.size()) : result.error().message;
}

}  // namespace hueloom::testing
