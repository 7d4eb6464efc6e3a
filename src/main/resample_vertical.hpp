// The vertical pass of the 8-bit resampler, written once for any vector
// width and compiled once per instruction set (resample_vertical_*.cpp).
// Both variants perform the same single-precision operations in the same
// order, so they give the same bits.
//
// Only fixed-width types and intrinsics are used here: this header is compiled
// with instruction sets the program may not be allowed to run, so it must
// not emit any inline function that other files could share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace hueloom {

/// line[s] = sum over taps t of weight[t] × rows[t][s], for s < n.
void vertical_row_baseline(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps,
                           std::size_t n, float* line);
/// The same, for CPUs with AVX2.
void vertical_row_avx2(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                       float* line);

namespace {

/// line[s] = sum over taps t of weight[t] × rows[t][s], tap after tap over
/// the whole row (two streams at a time for the memory), each lane adding
/// its taps in tap order. `Ops` loads `Ops::width` bytes as floats.
template <class Ops>
inline void vertical_row_kernel(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps,
                                std::size_t n, float* line) {
  const std::size_t vector_end = n / Ops::width * Ops::width;
  for (std::uint32_t t = 0; t < taps; ++t) {
    const std::uint8_t* row = rows[t];
    const typename Ops::V w = Ops::set1(weight[t]);
    if (t == 0) {
      for (std::size_t s = 0; s < vector_end; s += Ops::width) Ops::store(line + s, Ops::mul(Ops::load_bytes(row + s), w));
      for (std::size_t s = vector_end; s < n; ++s) line[s] = static_cast<float>(row[s]) * weight[0];
    } else {
      for (std::size_t s = 0; s < vector_end; s += Ops::width) {
        Ops::store(line + s, Ops::add(Ops::load(line + s), Ops::mul(Ops::load_bytes(row + s), w)));
      }
      for (std::size_t s = vector_end; s < n; ++s) line[s] = line[s] + static_cast<float>(row[s]) * weight[t];
    }
  }
}

}  // namespace
}  // namespace hueloom
