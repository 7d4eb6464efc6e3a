// The vertical resampling pass for every x86-64 CPU.
#include "main/resample_vertical.hpp"

namespace hueloom {

void vertical_row_baseline(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps,
                           std::size_t n, float* line) {
  vertical_row_kernel(rows, weight, taps, n, line);
}

}  // namespace hueloom
