// The error for data that uses a feature a decoder does not implement.
#pragma once

#include <string>
#include <string_view>

#include "main/intake/image/image.hpp"

namespace hueloom {

/// "The decoder for <Name> does not support <feature>".
inline IntakeError unsupported_feature(ImageFormat format, std::string_view feature) {
  std::string message = "The decoder for ";
  message += format_name(format);
  message += " does not support ";
  message += feature;
  return IntakeError{message};
}

}  // namespace hueloom
