// The failure value of image intake.
#pragma once

#include <string>

namespace hueloom {

/// The error of whichever component failed (HTTP client, file system or
/// image decoder); `message` is its complete text, shown to the user after
/// "Problem creating palette: ".
struct IntakeError {
  std::string message;
};

}  // namespace hueloom
