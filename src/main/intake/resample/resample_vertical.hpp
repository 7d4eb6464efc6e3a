// The vertical pass of the 8-bit resampler, written once for any vector
// width and compiled once per instruction set (resample_vertical_*.cpp):
// the portable scalar code, and on x86-64 SSE2, AVX2 and AVX-512. Every
// variant performs the same single-precision operations in the same order,
// so they all give the same bits.
//
// Only fixed-width types are used here: this header is compiled with
// instruction sets the program may not be allowed to run, so it must not
// emit any inline function that other files could share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hueloom {

/// line[s] = sum over taps t of weight[t] × rows[t][s], for s < n, one
/// sample at a time on any CPU.
void vertical_row_scalar(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                         float* line);
/// line[s] += sum over taps t of weight[t] × rows[t][s], for s < n: the
/// taps of a line that arrive after its first ones.
void vertical_add_scalar(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                         float* line);

#if defined(__x86_64__)
/// vertical_row_scalar for every x86-64 CPU (SSE2).
void vertical_row_sse2(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                       float* line);
/// vertical_add_scalar for every x86-64 CPU (SSE2).
void vertical_add_sse2(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                       float* line);
/// vertical_row_scalar for CPUs with AVX2.
void vertical_row_avx2(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                       float* line);
/// vertical_add_scalar for CPUs with AVX2.
void vertical_add_avx2(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                       float* line);
/// vertical_row_scalar for CPUs with AVX-512F.
void vertical_row_avx512(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                         float* line);
/// vertical_add_scalar for CPUs with AVX-512F.
void vertical_add_avx512(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                         float* line);
#endif

namespace {

/// Taps folded into a line per pass over it: the accumulator stays in a
/// register for these, and few enough streams are read at once for the
/// hardware prefetcher to follow.
constexpr std::uint32_t taps_per_pass = 4;

/// line[s] = weight[0] × rows[0][s] + weight[1] × rows[1][s] + ... for
/// s < n, added left to right in single precision, starting from line[s]
/// itself unless `fresh`. Every lane performs the same operations in the
/// same order whatever the vector width, so the bits do not depend on it,
/// nor on how the taps are split between calls. `Ops` loads `Ops::width`
/// bytes as floats.
template <class Ops>
inline void vertical_kernel(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                            float* line, bool fresh) {
  const std::size_t vector_end = n / Ops::width * Ops::width;
  for (std::uint32_t t0 = 0; t0 < taps; t0 += taps_per_pass) {
    const std::uint32_t t1 = t0 + taps_per_pass < taps ? t0 + taps_per_pass : taps;
    const bool start = fresh && t0 == 0;
    typename Ops::V w[taps_per_pass];
    for (std::uint32_t t = t0; t < t1; ++t) w[t - t0] = Ops::set1(weight[t]);
    for (std::size_t s = 0; s < vector_end; s += Ops::width) {
      typename Ops::V sum = start ? Ops::mul(Ops::load_bytes(rows[t0] + s), w[0])
                                  : Ops::add(Ops::load(line + s), Ops::mul(Ops::load_bytes(rows[t0] + s), w[0]));
      for (std::uint32_t t = t0 + 1; t < t1; ++t)
        sum = Ops::add(sum, Ops::mul(Ops::load_bytes(rows[t] + s), w[t - t0]));
      Ops::store(line + s, sum);
    }
    for (std::size_t s = vector_end; s < n; ++s) {
      float sum =
          start ? static_cast<float>(rows[t0][s]) * weight[t0] : line[s] + static_cast<float>(rows[t0][s]) * weight[t0];
      for (std::uint32_t t = t0 + 1; t < t1; ++t) sum = sum + static_cast<float>(rows[t][s]) * weight[t];
      line[s] = sum;
    }
  }
}

}  // namespace
}  // namespace hueloom
