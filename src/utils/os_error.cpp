/*
 * Takes the message from std::system_category and appends the number in decimal.
 */
#include "utils/os_error.hpp"

#include <system_error>

namespace hueloom {

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace hueloom
