// The nearest-centroid search over a block of pixels, written once for any
// vector width. Each instruction set's source file includes this header with
// its own `Ops` and is compiled for that instruction set.
//
// The arithmetic is LAB::delta_e operation for operation: the same
// correctly rounded IEEE operations in the same order, no fused
// multiply-add, so every lane gives the bits the scalar code gives.
//
// Only <immintrin.h> and fixed-width types may be used here: this header is
// compiled with instruction sets the program may not be allowed to run, so
// it must not emit any inline function that other files could share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nearest_columns.hpp"

namespace hueloom::detail {
namespace {

/// CIE94 difference from W pixels (the references) to one centroid.
template <class Ops>
inline typename Ops::V delta_e_lanes(const PixelColumns& p, std::size_t i, float l2, float a2, float b2,
                                     float c2) {
  using V = typename Ops::V;
  const V l1 = Ops::load(p.l + i);
  const V a1 = Ops::load(p.a + i);
  const V b1 = Ops::load(p.b + i);
  const V c1 = Ops::load(p.chroma + i);

  const V dl = Ops::sub(Ops::set1(l2), l1);
  const V dc = Ops::sub(Ops::set1(c2), c1);
  const V el = Ops::sub(l1, Ops::set1(l2));
  const V ea = Ops::sub(a1, Ops::set1(a2));
  const V eb = Ops::sub(b1, Ops::set1(b2));
  const V e = Ops::sqrt(Ops::add(Ops::add(Ops::mul(el, el), Ops::mul(ea, ea)), Ops::mul(eb, eb)));

  const V dl2 = Ops::mul(dl, dl);
  const V h2 = Ops::sub(Ops::sub(Ops::mul(e, e), dl2), Ops::mul(dc, dc));
  // sqrt where h2 > 0; 0 for a negative or not-a-number h2.
  const V dh = Ops::select_positive(h2, Ops::sqrt(h2));

  const V qc = Ops::div(dc, Ops::load(p.sc + i));
  const V qh = Ops::div(dh, Ops::load(p.sh + i));
  return Ops::sqrt(Ops::add(Ops::add(dl2, Ops::mul(qc, qc)), Ops::mul(qh, qh)));
}

/// Nearest centroid for pixels [begin, end), end - begin a multiple of W.
/// Ties keep the lower index. Returns false when a difference could not be
/// ordered (a not-a-number component).
template <class Ops>
inline bool nearest_block(const PixelColumns& pixels, const CentroidColumns& centroids, std::size_t begin,
                          std::size_t end, std::uint8_t* index) {
  using V = typename Ops::V;
  typename Ops::M unordered = Ops::no_lanes();
  for (std::size_t i = begin; i < end; i += Ops::width) {
    V best = delta_e_lanes<Ops>(pixels, i, centroids.l[0], centroids.a[0], centroids.b[0], centroids.chroma[0]);
    V best_index = Ops::set1(0.0f);
    for (std::size_t c = 1; c < centroids.count; ++c) {
      const V d = delta_e_lanes<Ops>(pixels, i, centroids.l[c], centroids.a[c], centroids.b[c], centroids.chroma[c]);
      unordered = Ops::either(unordered, Ops::unordered(d, best));
      const typename Ops::M nearer = Ops::less(d, best);
      best = Ops::blend(best, d, nearer);
      best_index = Ops::blend(best_index, Ops::set1(static_cast<float>(c)), nearer);
    }
    Ops::store_indices(best_index, index + i);
  }
  return !Ops::any(unordered);
}

/// out[j] = CIE94 difference from pixel j to one color, for j in
/// [begin, end), end - begin a multiple of W.
template <class Ops>
inline void distance_block(const PixelColumns& pixels, const CentroidColumns& color, std::size_t begin,
                           std::size_t end, float* out) {
  for (std::size_t i = begin; i < end; i += Ops::width) {
    Ops::store(out + i, delta_e_lanes<Ops>(pixels, i, color.l[0], color.a[0], color.b[0], color.chroma[0]));
  }
}

}  // namespace
}  // namespace hueloom::detail
