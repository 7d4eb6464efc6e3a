// The text of an operating-system error number.
#pragma once

#include <string>

namespace hueloom {

/// The operating system's text for error number `code` and " (os error N)",
/// e.g. "No such file or directory (os error 2)".
std::string os_error_text(int code);

}  // namespace hueloom
