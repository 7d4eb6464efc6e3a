/*
 * Prints the broken condition and its place, then aborts without unwinding, so no destructors run.
 */
#include "utils/assert.hpp"

#include <cstdio>
#include <cstdlib>

namespace hueloom {

void assertion_failed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "hueloom: %s:%d: internal error: assertion failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace hueloom
