// The nearest-centroid search with SSE2, four pixels at a time.
#include <immintrin.h>

#include "color/nearest_kernel.hpp"

namespace hueloom::detail {
namespace {

// The lane operations that the kernel templates are instantiated with. A mask is a __m128 whose
// lanes have all bits set or all clear, which is what lets plain bitwise operations combine and
// apply masks.
struct Sse2 {
  using V = __m128;
  using M = __m128;
  static constexpr std::size_t width = 4;
  static void store(float* p, V v) { _mm_storeu_ps(p, v); }
  static V load(const float* p) { return _mm_loadu_ps(p); }
  /// The l, a and b of four pixels stored one after another.
  static void load_lab(const float* p, V& l, V& a, V& b) {
    // _mm_setr_ps puts its first argument in lane 0, so lane j holds pixel j; store_indices relies
    // on the same order when it writes byte j.
    l = _mm_setr_ps(p[0], p[3], p[6], p[9]);
    a = _mm_setr_ps(p[1], p[4], p[7], p[10]);
    b = _mm_setr_ps(p[2], p[5], p[8], p[11]);
  }
  static V set1(float v) { return _mm_set1_ps(v); }
  /// table[index[j]] for each lane j, of a table of `count` entries.
  static V lookup(const float* table, std::size_t, const std::uint8_t* index) {
    return _mm_setr_ps(table[index[0]], table[index[1]], table[index[2]], table[index[3]]);
  }
  /// table[k] for the whole number k in each lane.
  static V lookup_lanes(const float* table, std::size_t, V indices) {
    alignas(16) std::int32_t k[4];
    // Truncation loses nothing here, since the kernel's index lanes hold whole numbers converted
    // from centroid numbers.
    _mm_store_si128(reinterpret_cast<__m128i*>(k), _mm_cvttps_epi32(indices));
    return _mm_setr_ps(table[k[0]], table[k[1]], table[k[2]], table[k[3]]);
  }
  static V add(V x, V y) { return _mm_add_ps(x, y); }
  static V sub(V x, V y) { return _mm_sub_ps(x, y); }
  static V mul(V x, V y) { return _mm_mul_ps(x, y); }
  static V div(V x, V y) { return _mm_div_ps(x, y); }
  static V sqrt(V x) { return _mm_sqrt_ps(x); }
  static V min(V x, V y) { return _mm_min_ps(x, y); }
  static V max(V x, V y) { return _mm_max_ps(x, y); }
  // A comparison with a not-a-number is false, so one such lane clears its bit and the whole block
  // counts as not greater.
  static bool all_greater(V x, V y) { return _mm_movemask_ps(_mm_cmpgt_ps(x, y)) == 0xF; }
  // The mask clears every lane whose h2 is not above zero, including the not-a-number that the
  // square root of a negative h2 leaves in v.
  static V select_positive(V h2, V v) { return _mm_and_ps(_mm_cmpgt_ps(h2, _mm_setzero_ps()), v); }
  static M no_lanes() { return _mm_setzero_ps(); }
  static M unordered(V x, V y) { return _mm_cmpunord_ps(x, y); }
  static M less(V x, V y) { return _mm_cmplt_ps(x, y); }
  static M either(M x, M y) { return _mm_or_ps(x, y); }
  static bool any(M m) { return _mm_movemask_ps(m) != 0; }
  // SSE2 has no blend instruction. _mm_andnot_ps inverts its first operand, so keep survives
  // exactly where the mask is clear.
  static V blend(V keep, V take, M mask) { return _mm_or_ps(_mm_and_ps(mask, take), _mm_andnot_ps(mask, keep)); }
  static void store_indices(V indices, std::uint8_t* out) {
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_cvttps_epi32(indices));
    // The cast keeps the low byte, so only indices up to 255 come through unchanged.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(lanes[i]);
  }
};

}  // namespace

// The range must be a multiple of 4 pixels: the loop loads and stores whole vectors and would run
// past end on a remainder.
bool nearest_block_sse2(const PixelColumns& pixels, const CentroidColumns& centroids, bool screen, std::size_t begin,
                        std::size_t end, std::uint8_t* index, const SearchBounds* bounds) {
  return nearest_block<Sse2>(pixels, centroids, screen, begin, end, index, bounds);
}

void distance_block_sse2(const PixelColumns& pixels, const CentroidColumns& color, std::size_t begin, std::size_t end,
                         float* out) {
  distance_block<Sse2>(pixels, color, begin, end, out);
}

bool nearer_block_sse2(const PixelColumns& pixels, const CentroidColumns& color, bool screen, std::size_t begin,
                       std::size_t end, float* nearest) {
  return nearer_block<Sse2>(pixels, color, screen, begin, end, nearest);
}

bool fill_block_sse2(const float* lab, std::size_t begin, std::size_t end, float* chroma, float* inv_sc2,
                     float* inv_sh2) {
  return fill_block<Sse2>(lab, begin, end, chroma, inv_sc2, inv_sh2);
}

}  // namespace hueloom::detail
