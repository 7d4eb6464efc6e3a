// The vertical pass of the 8-bit resampler, written once on GCC's generic
// vectors and compiled once per instruction set (resample_vertical_*.cpp).
// Both variants perform the same single-precision operations in the same
// order, so they give the same bits.
//
// Only fixed-width types and memcpy are used here: this header is compiled
// with instruction sets the program may not be allowed to run, so it must
// not emit any inline function that other files could share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hueloom {

/// line[s] = sum over taps t of weight[t] × rows[t][s], for s < n.
void vertical_row_baseline(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps,
                           std::size_t n, float* line);
/// The same, for CPUs with AVX2.
void vertical_row_avx2(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                       float* line);

namespace {

using v8 = float __attribute__((vector_size(32)));
using bytes8 = std::uint8_t __attribute__((vector_size(8)));

inline void vertical_row_kernel(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps,
                                std::size_t n, float* line) {
  std::size_t s = 0;
  for (; s + 8 <= n; s += 8) {
    bytes8 b;
    std::memcpy(&b, rows[0] + s, sizeof b);
    v8 sum = __builtin_convertvector(b, v8) * weight[0];
    for (std::uint32_t t = 1; t < taps; ++t) {
      std::memcpy(&b, rows[t] + s, sizeof b);
      sum = sum + __builtin_convertvector(b, v8) * weight[t];
    }
    std::memcpy(line + s, &sum, sizeof sum);
  }
  for (; s < n; ++s) {
    float sum = static_cast<float>(rows[0][s]) * weight[0];
    for (std::uint32_t t = 1; t < taps; ++t) sum = sum + static_cast<float>(rows[t][s]) * weight[t];
    line[s] = sum;
  }
}

}  // namespace
}  // namespace hueloom
