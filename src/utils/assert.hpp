// The tool's assertion: a broken precondition stops the program in every
// build type, naming the file, the line and the condition.
#pragma once

namespace hueloom {

/// Writes "hueloom: FILE:LINE: internal error: assertion failed: CONDITION"
/// to standard error and aborts.
[[noreturn]] void assertion_failed(const char* file, int line, const char* condition);

}  // namespace hueloom

/// Stops the program through assertion_failed() unless `condition` holds.
#define HUELOOM_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::hueloom::assertion_failed(__FILE__, __LINE__, #condition))
