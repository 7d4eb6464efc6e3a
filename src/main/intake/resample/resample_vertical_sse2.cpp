// The vertical resampling pass for every x86-64 CPU (SSE2).
#include <immintrin.h>

#include <cstring>

#include "main/intake/resample/resample_vertical.hpp"

namespace hueloom {

namespace {

// Supplies the shared vertical kernel with four-lane operations that need nothing beyond SSE2. The
// two functions below choose whether the first tap replaces the line's contents or is added to
// them.
struct Sse2 {
  using V = __m128;
  static constexpr std::size_t width = 4;
  static V set1(float v) { return _mm_set1_ps(v); }
  static V load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, V v) { _mm_storeu_ps(p, v); }
  static V add(V x, V y) { return _mm_add_ps(x, y); }
  static V mul(V x, V y) { return _mm_mul_ps(x, y); }
  static V load_bytes(const std::uint8_t* p) {
    std::int32_t four;
    // Copying four bytes avoids both an unaligned integer read and reading past the row's end.
    std::memcpy(&four, p, sizeof four);
    const __m128i zero = _mm_setzero_si128();
    // SSE2 has no byte-to-int widening instruction, so interleaving with zeros twice does it:
    // bytes to 16-bit words here, then words to 32-bit integers below.
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
  }
};

}  // namespace

void vertical_row_sse2(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                       float* line) {
  vertical_kernel<Sse2>(rows, weight, taps, n, line, true);
}

void vertical_add_sse2(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                       float* line) {
  vertical_kernel<Sse2>(rows, weight, taps, n, line, false);
}

}  // namespace hueloom
