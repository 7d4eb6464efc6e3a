// The vertical resampling pass for CPUs with AVX-512F; built with -mavx512f.
#include <immintrin.h>

#include "main/intake/resample/resample_vertical.hpp"

namespace hueloom {

namespace {

// Supplies the shared vertical kernel with sixteen-lane operations; the two functions below run it
// either overwriting the line or adding to it. Each lane rounds after the multiply and again after
// the add, which equality with the narrower variants depends on.
struct Avx512 {
  using V = __m512;
  static constexpr std::size_t width = 16;
  static V set1(float v) { return _mm512_set1_ps(v); }
  static V load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
  static V add(V x, V y) { return _mm512_add_ps(x, y); }
  static V mul(V x, V y) { return _mm512_mul_ps(x, y); }
  static V load_bytes(const std::uint8_t* p) {
    // Takes exactly sixteen unaligned bytes and zero-extends them, so 200 becomes 200.0 and not a
    // negative value. With n = 40, two vectors cover 32 samples and the tail handles 8.
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
  }
};

}  // namespace

void vertical_row_avx512(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                         float* line) {
  vertical_kernel<Avx512>(rows, weight, taps, n, line, true);
}

void vertical_add_avx512(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                         float* line) {
  vertical_kernel<Avx512>(rows, weight, taps, n, line, false);
}

}  // namespace hueloom
