// The nearest-centroid search with AVX-512F, sixteen pixels at a time. This
// file is compiled with -mavx512f and runs only where the CPU has AVX-512F.
#include <immintrin.h>

#include "color/nearest_kernel.hpp"

namespace hueloom::detail {
namespace {

// Where the components of sixteen pixels stored one after another stand:
// component c of pixel k is float 3k + c of the 48 in three vectors.
struct alignas(64) Gather {
  std::int32_t first[16];   // from the first two vectors
  std::int32_t second[16];  // those kept, then from the third
};

constexpr Gather gather_of(int c) {
  Gather g{};
  for (int k = 0; k < 16; ++k) {
    const int at = 3 * k + c;
    g.first[k] = at < 32 ? at : 0;
    g.second[k] = at < 32 ? k : 16 + at - 32;
  }
  return g;
}

constexpr Gather gathers[3] = {gather_of(0), gather_of(1), gather_of(2)};

struct Avx512 {
  using V = __m512;
  using M = __mmask16;
  static constexpr std::size_t width = 16;
  static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
  static V load(const float* p) { return _mm512_loadu_ps(p); }
  /// The l, a and b of sixteen pixels stored one after another: two
  /// two-source permutations gather each component from the first two
  /// vectors, then from the third.
  static void load_lab(const float* p, V& l, V& a, V& b) {
    const V v0 = _mm512_loadu_ps(p), v1 = _mm512_loadu_ps(p + 16), v2 = _mm512_loadu_ps(p + 32);
    auto gather = [&](const Gather& g) {
      const V low = _mm512_permutex2var_ps(v0, _mm512_load_si512(g.first), v1);
      return _mm512_permutex2var_ps(low, _mm512_load_si512(g.second), v2);
    };
    l = gather(gathers[0]);
    a = gather(gathers[1]);
    b = gather(gathers[2]);
  }
  static V set1(float v) { return _mm512_set1_ps(v); }
  /// table[index[j]] for each lane j, of a table of `count` entries (at
  /// least 16 readable): a permutation where the table fits in a vector.
  static V lookup(const float* table, std::size_t count, const std::uint8_t* index) {
    const __m512i k = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(index)));
    return count <= width ? _mm512_permutexvar_ps(k, _mm512_loadu_ps(table)) : _mm512_i32gather_ps(k, table, 4);
  }
  /// table[k] for the whole number k in each lane.
  static V lookup_lanes(const float* table, std::size_t count, V indices) {
    const __m512i k = _mm512_cvttps_epi32(indices);
    return count <= width ? _mm512_permutexvar_ps(k, _mm512_loadu_ps(table)) : _mm512_i32gather_ps(k, table, 4);
  }
  static V add(V x, V y) { return _mm512_add_ps(x, y); }
  static V sub(V x, V y) { return _mm512_sub_ps(x, y); }
  static V mul(V x, V y) { return _mm512_mul_ps(x, y); }
  static V div(V x, V y) { return _mm512_div_ps(x, y); }
  static V sqrt(V x) { return _mm512_sqrt_ps(x); }
  static V min(V x, V y) { return _mm512_min_ps(x, y); }
  static V max(V x, V y) { return _mm512_max_ps(x, y); }
  static bool all_greater(V x, V y) { return _mm512_cmp_ps_mask(x, y, _CMP_GT_OQ) == 0xFFFF; }
  static V select_positive(V h2, V v) {
    return _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(h2, _mm512_setzero_ps(), _CMP_GT_OQ), v);
  }
  static M no_lanes() { return 0; }
  static M unordered(V x, V y) { return _mm512_cmp_ps_mask(x, y, _CMP_UNORD_Q); }
  static M less(V x, V y) { return _mm512_cmp_ps_mask(x, y, _CMP_LT_OQ); }
  static M either(M x, M y) { return static_cast<M>(x | y); }
  static bool any(M m) { return m != 0; }
  static V blend(V keep, V take, M mask) { return _mm512_mask_blend_ps(mask, keep, take); }
  static void store_indices(V indices, std::uint8_t* out) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(indices)));
  }
};

}  // namespace

bool nearest_block_avx512(const PixelColumns& pixels, const CentroidColumns& centroids, bool screen, std::size_t begin,
                          std::size_t end, std::uint8_t* index, const SearchBounds* bounds) {
  return nearest_block<Avx512>(pixels, centroids, screen, begin, end, index, bounds);
}

void distance_block_avx512(const PixelColumns& pixels, const CentroidColumns& color, std::size_t begin, std::size_t end,
                           float* out) {
  distance_block<Avx512>(pixels, color, begin, end, out);
}

bool nearer_block_avx512(const PixelColumns& pixels, const CentroidColumns& color, bool screen, std::size_t begin,
                         std::size_t end, float* nearest) {
  return nearer_block<Avx512>(pixels, color, screen, begin, end, nearest);
}

bool fill_block_avx512(const float* lab, std::size_t begin, std::size_t end, float* chroma, float* inv_sc2,
                       float* inv_sh2) {
  return fill_block<Avx512>(lab, begin, end, chroma, inv_sc2, inv_sh2);
}

}  // namespace hueloom::detail
