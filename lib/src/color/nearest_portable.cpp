// The nearest-centroid search four pixels at a time in plain C++, for every
// CPU: the kernel of the vector instruction sets (screening, skipping) with
// each lane's operation written out, so it gives their bits anywhere. It is
// what CPUs without kernels of their own run; the compiler may map it onto
// their vectors.
#include <cmath>

#include "color/nearest_kernel.hpp"

namespace hueloom::detail {
namespace {

struct Portable {
  static constexpr std::size_t width = 4;
  struct V {
    float lane[width];
  };
  struct M {
    bool lane[width];
  };

  /// Each lane of `f(x, y)` over the lanes of x and y.
  template <class R, class F>
  static R each(V x, V y, F f) {
    R r;
    for (std::size_t i = 0; i < width; ++i) r.lane[i] = f(x.lane[i], y.lane[i]);
    return r;
  }

  static void store(float* p, V v) {
    for (std::size_t i = 0; i < width; ++i) p[i] = v.lane[i];
  }
  static V load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
  /// The l, a and b of four pixels stored one after another.
  static void load_lab(const float* p, V& l, V& a, V& b) {
    l = {{p[0], p[3], p[6], p[9]}};
    a = {{p[1], p[4], p[7], p[10]}};
    b = {{p[2], p[5], p[8], p[11]}};
  }
  static V set1(float v) { return {{v, v, v, v}}; }
  /// table[index[j]] for each lane j, of a table of `count` entries.
  static V lookup(const float* table, std::size_t, const std::uint8_t* index) {
    return {{table[index[0]], table[index[1]], table[index[2]], table[index[3]]}};
  }
  /// table[k] for the whole number k in each lane.
  static V lookup_lanes(const float* table, std::size_t, V k) {
    return {{table[static_cast<std::int32_t>(k.lane[0])], table[static_cast<std::int32_t>(k.lane[1])],
             table[static_cast<std::int32_t>(k.lane[2])], table[static_cast<std::int32_t>(k.lane[3])]}};
  }
  static V add(V x, V y) {
    return each<V>(x, y, [](float a, float b) { return a + b; });
  }
  static V sub(V x, V y) {
    return each<V>(x, y, [](float a, float b) { return a - b; });
  }
  static V mul(V x, V y) {
    return each<V>(x, y, [](float a, float b) { return a * b; });
  }
  static V div(V x, V y) {
    return each<V>(x, y, [](float a, float b) { return a / b; });
  }
  static V sqrt(V x) {
    return each<V>(x, x, [](float a, float) { return std::sqrt(a); });
  }
  // As the vector instructions do it: the second operand unless the first
  // is smaller (min) or greater (max), so also where either is not a number.
  static V min(V x, V y) {
    return each<V>(x, y, [](float a, float b) { return a < b ? a : b; });
  }
  static V max(V x, V y) {
    return each<V>(x, y, [](float a, float b) { return a > b ? a : b; });
  }
  static bool all_greater(V x, V y) {
    const M greater = each<M>(x, y, [](float a, float b) { return a > b; });
    return greater.lane[0] && greater.lane[1] && greater.lane[2] && greater.lane[3];
  }
  static V select_positive(V h2, V v) {
    return each<V>(h2, v, [](float h, float a) { return h > 0.0f ? a : 0.0f; });
  }
  static M no_lanes() { return {}; }
  static M unordered(V x, V y) {
    return each<M>(x, y, [](float a, float b) { return std::isunordered(a, b); });
  }
  static M less(V x, V y) {
    return each<M>(x, y, [](float a, float b) { return a < b; });
  }
  static M either(M x, M y) {
    return {{x.lane[0] || y.lane[0], x.lane[1] || y.lane[1], x.lane[2] || y.lane[2], x.lane[3] || y.lane[3]}};
  }
  static bool any(M m) { return m.lane[0] || m.lane[1] || m.lane[2] || m.lane[3]; }
  static V blend(V keep, V take, M mask) {
    for (std::size_t i = 0; i < width; ++i) keep.lane[i] = mask.lane[i] ? take.lane[i] : keep.lane[i];
    return keep;
  }
  static void store_indices(V indices, std::uint8_t* out) {
    for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(indices.lane[i]);
  }
};

}  // namespace

bool nearest_block_portable(const PixelColumns& pixels, const CentroidColumns& centroids, bool screen,
                            std::size_t begin, std::size_t end, std::uint8_t* index, const SearchBounds* bounds) {
  return nearest_block<Portable>(pixels, centroids, screen, begin, end, index, bounds);
}

void distance_block_portable(const PixelColumns& pixels, const CentroidColumns& color, std::size_t begin,
                             std::size_t end, float* out) {
  distance_block<Portable>(pixels, color, begin, end, out);
}

bool nearer_block_portable(const PixelColumns& pixels, const CentroidColumns& color, bool screen, std::size_t begin,
                           std::size_t end, float* nearest) {
  return nearer_block<Portable>(pixels, color, screen, begin, end, nearest);
}

bool fill_block_portable(const float* lab, std::size_t begin, std::size_t end, float* chroma, float* inv_sc2,
                         float* inv_sh2) {
  return fill_block<Portable>(lab, begin, end, chroma, inv_sc2, inv_sh2);
}

}  // namespace hueloom::detail
