// The nearest-centroid search with AVX2, eight pixels at a time. This file
// is compiled with -mavx2 and runs only where the CPU has AVX2.
#include <immintrin.h>

#include "color/nearest_kernel.hpp"

namespace hueloom::detail {
namespace {

struct Avx2 {
  using V = __m256;
  using M = __m256;
  static constexpr std::size_t width = 8;
  static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V load(const float* p) { return _mm256_loadu_ps(p); }
  /// The l, a and b of eight pixels stored one after another: each lane of
  /// a blend of the three vectors holds a different pixel's component,
  /// which a permutation puts in order.
  static void load_lab(const float* p, V& l, V& a, V& b) {
    const V v0 = _mm256_loadu_ps(p), v1 = _mm256_loadu_ps(p + 8), v2 = _mm256_loadu_ps(p + 16);
    l = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x92), v2, 0x24),
                                 _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
    a = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x24), v2, 0x49),
                                 _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6));
    b = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x49), v2, 0x92),
                                 _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
  }
  static V set1(float v) { return _mm256_set1_ps(v); }
  /// table[index[j]] for each lane j, of a table of `count` entries (at
  /// least 16 readable): a permutation where the table fits in a vector.
  static V lookup(const float* table, std::size_t count, const std::uint8_t* index) {
    const __m256i k = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(index)));
    return count <= width ? _mm256_permutevar8x32_ps(_mm256_loadu_ps(table), k) : _mm256_i32gather_ps(table, k, 4);
  }
  /// table[k] for the whole number k in each lane.
  static V lookup_lanes(const float* table, std::size_t count, V indices) {
    const __m256i k = _mm256_cvttps_epi32(indices);
    return count <= width ? _mm256_permutevar8x32_ps(_mm256_loadu_ps(table), k) : _mm256_i32gather_ps(table, k, 4);
  }
  static V add(V x, V y) { return _mm256_add_ps(x, y); }
  static V sub(V x, V y) { return _mm256_sub_ps(x, y); }
  static V mul(V x, V y) { return _mm256_mul_ps(x, y); }
  static V div(V x, V y) { return _mm256_div_ps(x, y); }
  static V sqrt(V x) { return _mm256_sqrt_ps(x); }
  static V min(V x, V y) { return _mm256_min_ps(x, y); }
  static V max(V x, V y) { return _mm256_max_ps(x, y); }
  static bool all_greater(V x, V y) { return _mm256_movemask_ps(_mm256_cmp_ps(x, y, _CMP_GT_OQ)) == 0xFF; }
  static V select_positive(V h2, V v) { return _mm256_and_ps(_mm256_cmp_ps(h2, _mm256_setzero_ps(), _CMP_GT_OQ), v); }
  static M no_lanes() { return _mm256_setzero_ps(); }
  static M unordered(V x, V y) { return _mm256_cmp_ps(x, y, _CMP_UNORD_Q); }
  static M less(V x, V y) { return _mm256_cmp_ps(x, y, _CMP_LT_OQ); }
  static M either(M x, M y) { return _mm256_or_ps(x, y); }
  static bool any(M m) { return _mm256_movemask_ps(m) != 0; }
  static V blend(V keep, V take, M mask) { return _mm256_blendv_ps(keep, take, mask); }
  static void store_indices(V indices, std::uint8_t* out) {
    alignas(32) std::int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_cvttps_epi32(indices));
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(lanes[i]);
  }
};

}  // namespace

bool nearest_block_avx2(const PixelColumns& pixels, const CentroidColumns& centroids, bool screen, std::size_t begin,
                        std::size_t end, std::uint8_t* index, const SearchBounds* bounds) {
  return nearest_block<Avx2>(pixels, centroids, screen, begin, end, index, bounds);
}

void distance_block_avx2(const PixelColumns& pixels, const CentroidColumns& color, std::size_t begin, std::size_t end,
                         float* out) {
  distance_block<Avx2>(pixels, color, begin, end, out);
}

bool nearer_block_avx2(const PixelColumns& pixels, const CentroidColumns& color, bool screen, std::size_t begin,
                       std::size_t end, float* nearest) {
  return nearer_block<Avx2>(pixels, color, screen, begin, end, nearest);
}

bool fill_block_avx2(const float* lab, std::size_t begin, std::size_t end, float* chroma, float* inv_sc2,
                     float* inv_sh2) {
  return fill_block<Avx2>(lab, begin, end, chroma, inv_sc2, inv_sh2);
}

}  // namespace hueloom::detail
