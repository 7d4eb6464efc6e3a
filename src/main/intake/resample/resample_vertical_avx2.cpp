// The vertical resampling pass for CPUs with AVX2; built with -mavx2.
#include <immintrin.h>

#include "main/intake/resample/resample_vertical.hpp"

namespace hueloom {

namespace {

// Supplies the shared vertical kernel with eight-lane operations, and the two functions below
// instantiate it with opposite `fresh` flags. Multiply and add stay two separate steps, because
// fusing them would skip a rounding and the bits would no longer match the scalar variant.
struct Avx2 {
  using V = __m256;
  static constexpr std::size_t width = 8;
  static V set1(float v) { return _mm256_set1_ps(v); }
  static V load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V add(V x, V y) { return _mm256_add_ps(x, y); }
  static V mul(V x, V y) { return _mm256_mul_ps(x, y); }
  static V load_bytes(const std::uint8_t* p) {
    // Reads exactly eight bytes, so the last full vector never reaches past sample n; with n = 20
    // the vector loop covers 16 samples and the scalar tail takes 4.
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  }
};

}  // namespace

void vertical_row_avx2(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                       float* line) {
  vertical_kernel<Avx2>(rows, weight, taps, n, line, true);
}

void vertical_add_avx2(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                       float* line) {
  vertical_kernel<Avx2>(rows, weight, taps, n, line, false);
}

}  // namespace hueloom
