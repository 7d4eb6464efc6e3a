// The nearest-centroid search over a block of pixels, written once for any
// vector width. Each instruction set's source file includes this header with
// its own `Ops` and is compiled for that instruction set (the portable one,
// nearest_portable.cpp, for the target's baseline).
//
// The arithmetic of delta_e_lanes is LAB::delta_e operation for operation:
// the same correctly rounded IEEE operations in the same order, no fused
// multiply-add, so every lane gives the bits the scalar code gives.
//
// Only <immintrin.h> and fixed-width types may be used here: this header is
// compiled with instruction sets the program may not be allowed to run, so
// it must not emit any inline function that other files could share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "color/nearest_columns.hpp"

namespace hueloom::detail {
namespace {

/// The components of W pixels, loaded once for all centroids.
template <class Ops>
struct Lanes {
  typename Ops::V l, a, b, chroma, inv_sc2, inv_sh2;
};

template <class Ops>
inline Lanes<Ops> load_lanes(const PixelColumns& p, std::size_t i) {
  Lanes<Ops> x;
  Ops::load_lab(p.lab + 3 * i, x.l, x.a, x.b);
  x.chroma = Ops::load(p.chroma + i);
  x.inv_sc2 = Ops::load(p.inv_sc2 + i);
  x.inv_sh2 = Ops::load(p.inv_sh2 + i);
  return x;
}

/// CIE94 difference from W pixels (the references) to one centroid.
template <class Ops>
inline typename Ops::V delta_e_lanes(const Lanes<Ops>& p, float l2, float a2, float b2, float c2) {
  using V = typename Ops::V;
  const V l1 = p.l;
  const V a1 = p.a;
  const V b1 = p.b;
  const V c1 = p.chroma;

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

  const V sc = Ops::add(Ops::mul(c1, Ops::set1(0.045f)), Ops::set1(1.0f));
  const V sh = Ops::add(Ops::mul(c1, Ops::set1(0.015f)), Ops::set1(1.0f));
  const V qc = Ops::div(dc, sc);
  const V qh = Ops::div(dh, sh);
  return Ops::sqrt(Ops::add(Ops::add(dl2, Ops::mul(qc, qc)), Ops::mul(qh, qh)));
}

// Screening.
//
// The square of the difference, S = dL² + (dC/SC)² + (dH/SH)², can be
// estimated without any square root or division: with E² the sum under the
// Euclidean root and the weights 1/SC² and 1/SH² of the pixel,
//   S' = dL² + dC²·(1/SC²) + max(E² − dL² − dC², 0)·(1/SH²).
// Every operation of both rounds once (relative error 2⁻²⁴), all weighted
// terms are non-negative, and the one cancellation, in E² − dL² − dC², is
// at most 11·2⁻²⁴·E² off; since SC ≥ SH ≥ 1 and SC/SH < 3, E² is at most
// about SC²·S, so the cancellation moves S' by less than 100·2⁻²⁴·S. In all
// |S' − S| < 2⁻¹⁶·S, plus far less than 2⁻¹⁰⁰ where results underflow;
// inputs below 2³⁰ in magnitude keep everything finite (the tables check).
//
// A pixel whose smallest S' is below every other by more than the slack
// below (2⁻¹², far above the 2·2⁻¹⁶ the estimate can err by, plus 2⁻²⁰
// for the final square root, which never merges values that far apart)
// has the same nearest centroid as the exact search, with no tie. Blocks
// with a pixel inside the slack are searched exactly.
inline constexpr float screen_slack = 1.0f + 0x1p-12f;
inline constexpr float screen_floor = 0x1p-100f;

/// S' from W pixels to one centroid.
template <class Ops>
inline typename Ops::V screen_lanes(const Lanes<Ops>& p, float l2, float a2, float b2, float c2) {
  using V = typename Ops::V;
  const V dl = Ops::sub(Ops::set1(l2), p.l);
  const V dc = Ops::sub(Ops::set1(c2), p.chroma);
  const V ea = Ops::sub(p.a, Ops::set1(a2));
  const V eb = Ops::sub(p.b, Ops::set1(b2));
  const V dl2 = Ops::mul(dl, dl);  // the same value as (l1 − l2)²
  const V dc2 = Ops::mul(dc, dc);
  const V e2 = Ops::add(Ops::add(dl2, Ops::mul(ea, ea)), Ops::mul(eb, eb));
  const V h2 = Ops::max(Ops::sub(Ops::sub(e2, dl2), dc2), Ops::set1(0.0f));
  return Ops::add(Ops::add(dl2, Ops::mul(dc2, p.inv_sc2)), Ops::mul(h2, p.inv_sh2));
}

/// The limit that the other S' of a pixel must all exceed.
template <class Ops>
inline typename Ops::V screen_limit(typename Ops::V best) {
  return Ops::add(Ops::mul(best, Ops::set1(screen_slack)), Ops::set1(screen_floor));
}

/// Nearest centroids of the W pixels at i by screening; false, with
/// nothing stored, when a pixel's nearest centroid is not clear. Leaves the
/// smallest and second smallest S' of each pixel in best and second, and
/// the index of the smallest in best_index.
template <class Ops>
inline bool screened_nearest(const Lanes<Ops>& pixels, const CentroidColumns& centroids, std::size_t i,
                             std::uint8_t* index, typename Ops::V& best, typename Ops::V& second,
                             typename Ops::V& best_index) {
  using V = typename Ops::V;
  best = screen_lanes<Ops>(pixels, centroids.l[0], centroids.a[0], centroids.b[0], centroids.chroma[0]);
  second = Ops::set1(__builtin_inff());
  best_index = Ops::set1(0.0f);
  for (std::size_t c = 1; c < centroids.count; ++c) {
    const V d = screen_lanes<Ops>(pixels, centroids.l[c], centroids.a[c], centroids.b[c], centroids.chroma[c]);
    const typename Ops::M nearer = Ops::less(d, best);
    // The larger of d and best is a candidate for the second smallest.
    second = Ops::min(second, Ops::max(d, best));
    best = Ops::blend(best, d, nearer);
    best_index = Ops::blend(best_index, Ops::set1(static_cast<float>(c)), nearer);
  }
  if (!Ops::all_greater(second, screen_limit<Ops>(best))) return false;
  Ops::store_indices(best_index, index + i);
  return true;
}

// Skipping pixels whose nearest centroid cannot have changed.
//
// With the pixel p as the reference, the CIE94 difference d_p(c) to a
// color c changes by at most K·|c − c'| when c moves to c' (Euclidean
// distance in L*a*b*), where K = max(1, 2·SC/SH² − 1/SC) with the weights
// of p: its gradient in c is at most sqrt(dL² + |w|²)/d with
// |w| ≤ |Δab|·(2/SH² − 1/SC²) and d² ≥ dL² + |Δab|²/SC². K is 1 for a
// gray pixel and at most 1.8304 (at chroma 39.7).
//
// After a screened search, the nearest centroid a of p is within u of p
// and every other beyond l (from the smallest and second smallest S',
// widened by the screen's error). When the centroids then move, c by δ_c,
// u grows by at most K·δ_a and l shrinks by at most K·max over c ≠ a of
// δ_c. The clustering keeps for each cluster a the sum D_a of
// δ_a + max over c ≠ a of δ_c over the moves; a pixel searched when its
// cluster's sum was D₀ keeps its centroid while D_a − D₀ stays below its gap
// over K (the gap less a relative 2^-9 of u, far more than the 2^-12 slack
// of the screen needs): then its nearest centroid is still clearly
// nearest, and both searches would return it. The search stores D₀ + gap/K
// per pixel, its expiry.

/// The expiry of the W pixels p screened with smallest and second smallest
/// S' best and second, the drifts of their clusters being `drift` (rounded
/// down). Each step is rounded in the direction that shortens it; K is
/// rounded up.
template <class Ops>
inline typename Ops::V expiry_lanes(const Lanes<Ops>& p, typename Ops::V best, typename Ops::V second,
                                    typename Ops::V drift) {
  using V = typename Ops::V;
  const V u = Ops::mul(Ops::sqrt(Ops::add(Ops::mul(best, Ops::set1(1.0f + 0x1p-14f)), Ops::set1(0x1p-98f))),
                       Ops::set1(1.0f + 0x1p-20f));
  const V l2 = Ops::max(Ops::sub(Ops::mul(second, Ops::set1(1.0f - 0x1p-14f)), Ops::set1(0x1p-98f)), Ops::set1(0.0f));
  const V l = Ops::mul(Ops::sqrt(l2), Ops::set1(1.0f - 0x1p-20f));
  const V gap = Ops::sub(Ops::mul(Ops::sub(l, Ops::mul(u, Ops::set1(1.0f + 0x1p-9f))), Ops::set1(1.0f - 0x1p-20f)),
                         Ops::set1(0x1p-40f));
  // The two terms of K are each within 2^-20 of their value and the first
  // is at least twice the second (SC ≥ SH), so K is off by less than 2^-19.
  const V sc = Ops::add(Ops::mul(p.chroma, Ops::set1(0.045f)), Ops::set1(1.0f));
  const V g = Ops::sub(Ops::mul(Ops::mul(sc, p.inv_sh2), Ops::set1(2.0f)), Ops::div(Ops::set1(1.0f), sc));
  const V k = Ops::max(Ops::mul(g, Ops::set1(1.0f + 0x1p-16f)), Ops::set1(1.0f));
  return Ops::mul(Ops::add(Ops::div(gap, k), drift), Ops::set1(1.0f - 0x1p-20f));
}

/// Nearest centroids of the W pixels at i by the exact differences; ties
/// keep the lower index. Adds lanes that could not be ordered (a
/// not-a-number component) to `unordered`.
template <class Ops>
inline void exact_nearest(const Lanes<Ops>& pixels, const CentroidColumns& centroids, std::size_t i,
                          std::uint8_t* index, typename Ops::M& unordered) {
  using V = typename Ops::V;
  V best = delta_e_lanes<Ops>(pixels, centroids.l[0], centroids.a[0], centroids.b[0], centroids.chroma[0]);
  V best_index = Ops::set1(0.0f);
  for (std::size_t c = 1; c < centroids.count; ++c) {
    const V d = delta_e_lanes<Ops>(pixels, centroids.l[c], centroids.a[c], centroids.b[c], centroids.chroma[c]);
    unordered = Ops::either(unordered, Ops::unordered(d, best));
    const typename Ops::M nearer = Ops::less(d, best);
    best = Ops::blend(best, d, nearer);
    best_index = Ops::blend(best_index, Ops::set1(static_cast<float>(c)), nearer);
  }
  Ops::store_indices(best_index, index + i);
}

/// Nearest centroid for pixels [begin, end), end - begin a multiple of W,
/// at least two centroids. Ties keep the lower index. Returns false when a
/// difference could not be ordered (a not-a-number component). With
/// `bounds`, blocks whose pixels all expire after the current drift keep
/// their indices unsearched, and searched blocks get new expiries.
template <class Ops>
inline bool nearest_block(const PixelColumns& pixels, const CentroidColumns& centroids, bool screen, std::size_t begin,
                          std::size_t end, std::uint8_t* index, const SearchBounds* bounds) {
  using V = typename Ops::V;
  typename Ops::M unordered = Ops::no_lanes();
  // Marks the block at i as changed or not; blocks of a group come in order.
  auto mark = [&](std::size_t i, bool searched) {
    if (!bounds || !bounds->changed) return;
    const bool differs = searched && __builtin_memcmp(index + i, bounds->previous + i, Ops::width) != 0;
    std::uint8_t& group = bounds->changed[i / change_group];
    group = static_cast<std::uint8_t>((i % change_group == 0 ? 0 : group) | differs);
  };
  // index holds the clusters of an earlier assignment where blocks may be
  // skipped.
  const bool skip = screen && bounds && bounds->skip;
  for (std::size_t i = begin; i < end; i += Ops::width) {
    if (skip &&
        Ops::all_greater(Ops::load(bounds->expiry + i), Ops::lookup(bounds->drift_up, centroids.count, index + i))) {
      mark(i, false);
      continue;
    }
    const Lanes<Ops> p = load_lanes<Ops>(pixels, i);
    V best, second, best_index;
    if (screen && screened_nearest<Ops>(p, centroids, i, index, best, second, best_index)) {
      if (bounds) {
        const V drift = Ops::lookup_lanes(bounds->drift_down, centroids.count, best_index);
        Ops::store(bounds->expiry + i, expiry_lanes<Ops>(p, best, second, drift));
      }
      mark(i, true);
      continue;
    }
    exact_nearest<Ops>(p, centroids, i, index, unordered);
    if (bounds) Ops::store(bounds->expiry + i, Ops::set1(never_skip));
    mark(i, true);
  }
  return !Ops::any(unordered);
}

/// The columns of pixels [begin, end), end - begin a multiple of W, as
/// PixelTable::fill computes them one by one; false when a component is
/// not below 2^30 in magnitude.
template <class Ops>
inline bool fill_block(const float* lab, std::size_t begin, std::size_t end, float* chroma, float* inv_sc2,
                       float* inv_sh2) {
  using V = typename Ops::V;
  const V bound = Ops::set1(0x1p30f);
  auto below_bound = [&](V x) { return Ops::all_greater(bound, Ops::max(x, Ops::sub(Ops::set1(0.0f), x))); };
  bool bounded = true;
  for (std::size_t i = begin; i < end; i += Ops::width) {
    V l, a, b;
    Ops::load_lab(lab + 3 * i, l, a, b);
    const V c1 = Ops::sqrt(Ops::add(Ops::mul(a, a), Ops::mul(b, b)));
    const V sc = Ops::add(Ops::mul(c1, Ops::set1(0.045f)), Ops::set1(1.0f));
    const V sh = Ops::add(Ops::mul(c1, Ops::set1(0.015f)), Ops::set1(1.0f));
    Ops::store(chroma + i, c1);
    Ops::store(inv_sc2 + i, Ops::div(Ops::set1(1.0f), Ops::mul(sc, sc)));
    Ops::store(inv_sh2 + i, Ops::div(Ops::set1(1.0f), Ops::mul(sh, sh)));
    bounded = bounded && below_bound(l) && below_bound(a) && below_bound(b);
  }
  return bounded;
}

/// out[j] = CIE94 difference from pixel j to one color, for j in
/// [begin, end), end - begin a multiple of W.
template <class Ops>
inline void distance_block(const PixelColumns& pixels, const CentroidColumns& color, std::size_t begin, std::size_t end,
                           float* out) {
  for (std::size_t i = begin; i < end; i += Ops::width) {
    Ops::store(out + i,
               delta_e_lanes<Ops>(load_lanes<Ops>(pixels, i), color.l[0], color.a[0], color.b[0], color.chroma[0]));
  }
}

/// For j in [begin, end), end - begin a multiple of W: nearest[j] becomes
/// the difference d from pixel j to one color where d < nearest[j]. Pixels
/// whose S' to the color clearly exceeds nearest[j]² keep theirs without the
/// exact difference (d could not be smaller). Returns false when a d could
/// not be ordered against nearest[j].
template <class Ops>
inline bool nearer_block(const PixelColumns& pixels, const CentroidColumns& color, bool screen, std::size_t begin,
                         std::size_t end, float* nearest) {
  using V = typename Ops::V;
  typename Ops::M unordered = Ops::no_lanes();
  for (std::size_t i = begin; i < end; i += Ops::width) {
    const V current = Ops::load(nearest + i);
    const Lanes<Ops> p = load_lanes<Ops>(pixels, i);
    if (screen) {
      const V s = screen_lanes<Ops>(p, color.l[0], color.a[0], color.b[0], color.chroma[0]);
      if (Ops::all_greater(s, screen_limit<Ops>(Ops::mul(current, current)))) continue;
    }
    const V d = delta_e_lanes<Ops>(p, color.l[0], color.a[0], color.b[0], color.chroma[0]);
    unordered = Ops::either(unordered, Ops::unordered(d, current));
    Ops::store(nearest + i, Ops::blend(current, d, Ops::less(d, current)));
  }
  return !Ops::any(unordered);
}

}  // namespace
}  // namespace hueloom::detail
