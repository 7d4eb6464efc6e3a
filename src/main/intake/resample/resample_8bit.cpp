// The passes of the 8-bit resampler (resample_stream.cpp). The vertical
// pass filters a whole row at a time as vectors, a few taps per pass over
// it; the horizontal pass filters the channels of one pixel as one 4-lane
// vector.
//
// Every instruction-set variant, the portable scalar code among them,
// performs the same single-precision multiplications and additions in the
// same order (no fused multiply-add), so the resampled bytes are the same on
// every CPU.
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <vector>

#include "main/intake/resample/resample_8bit.hpp"
#include "main/intake/resample/resample_filter.hpp"
#include "main/intake/resample/resample_vertical.hpp"

namespace hueloom {

FloatFilter float_filter(std::uint32_t in, std::uint32_t out) {
  const AxisFilter exact = axis_filter(in, out);
  FloatFilter filter;
  for (std::size_t i = 0; i < exact.first.size(); ++i) {
    filter.first.push_back(static_cast<std::uint32_t>(exact.first[i]));
    filter.count.push_back(static_cast<std::uint32_t>(exact.offset[i + 1] - exact.offset[i]));
    filter.offset.push_back(exact.offset[i]);
  }
  for (double w : exact.weights) filter.weights.push_back(static_cast<float>(w));
  return filter;
}

void vertical_taps(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n, float* line,
                   bool fresh, Isa isa) {
  switch (isa) {
#if defined(__x86_64__)
    case Isa::Avx512: return (fresh ? vertical_row_avx512 : vertical_add_avx512)(rows, weight, taps, n, line);
    case Isa::Avx2: return (fresh ? vertical_row_avx2 : vertical_add_avx2)(rows, weight, taps, n, line);
    case Isa::Sse2: return (fresh ? vertical_row_sse2 : vertical_add_sse2)(rows, weight, taps, n, line);
#endif
    default: return (fresh ? vertical_row_scalar : vertical_add_scalar)(rows, weight, taps, n, line);
  }
}

namespace {

// The four lanes of one pixel's channels in the horizontal pass: SSE2 on
// x86-64, and plain floats, one operation per lane, everywhere.
#if defined(__x86_64__)
struct Sse2Pixel {
  using V = __m128;
  static V load(const float* p) { return _mm_loadu_ps(p); }
  static V set1(float v) { return _mm_set1_ps(v); }
  static V add(V x, V y) { return _mm_add_ps(x, y); }
  static V mul(V x, V y) { return _mm_mul_ps(x, y); }
  /// Clamped to 0..255, then rounded half up: floor(v + 0.5) is the
  /// truncation of v + 0.5 for the non-negative values left.
  static void store(V sum, std::size_t channels, std::uint8_t* out) {
    const __m128 clamped = _mm_min_ps(_mm_max_ps(sum, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_cvttps_epi32(_mm_add_ps(clamped, _mm_set1_ps(0.5f))));
    for (std::size_t c = 0; c < channels; ++c) out[c] = static_cast<std::uint8_t>(lanes[c]);
  }
};
#endif

struct ScalarPixel {
  struct V {
    float lane[4];
  };
  static V load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
  static V set1(float v) { return {{v, v, v, v}}; }
  static V add(V x, V y) {
    for (int i = 0; i < 4; ++i) x.lane[i] = x.lane[i] + y.lane[i];
    return x;
  }
  static V mul(V x, V y) {
    for (int i = 0; i < 4; ++i) x.lane[i] = x.lane[i] * y.lane[i];
    return x;
  }
  /// As Sse2Pixel::store: max(v, 0) is v only where v > 0 (0 for
  /// not-a-number), then min(v, 255) is v only where v < 255.
  static void store(V sum, std::size_t channels, std::uint8_t* out) {
    for (std::size_t c = 0; c < channels; ++c) {
      float v = sum.lane[c] > 0.0f ? sum.lane[c] : 0.0f;
      v = v < 255.0f ? v : 255.0f;
      out[c] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v + 0.5f));
    }
  }
};

/// Output pixels x .. x + N − 1: each sum adds its taps one after another,
/// and the N chains of additions overlap instead of waiting on one another
/// (the taps that all N have first, then each one's last few).
template <class Ops, std::size_t N>
void filter_pixels(const float* line, std::size_t channels, const FloatFilter& filter, std::size_t x,
                   std::uint8_t* out) {
  const float* w[N];
  const float* p[N];
  typename Ops::V sum[N];
  std::uint32_t common = filter.count[x];
  for (std::size_t i = 0; i < N; ++i) {
    w[i] = filter.weights.data() + filter.offset[x + i];
    p[i] = line + static_cast<std::size_t>(filter.first[x + i]) * channels;
    sum[i] = Ops::mul(Ops::load(p[i]), Ops::set1(w[i][0]));
    common = std::min(common, filter.count[x + i]);
  }
  auto add_tap = [&](std::size_t i, std::uint32_t t) {
    sum[i] = Ops::add(sum[i], Ops::mul(Ops::load(p[i] + t * channels), Ops::set1(w[i][t])));
  };
  for (std::uint32_t t = 1; t < common; ++t) {
    for (std::size_t i = 0; i < N; ++i) add_tap(i, t);
  }
  for (std::size_t i = 0; i < N; ++i) {
    for (std::uint32_t t = common; t < filter.count[x + i]; ++t) add_tap(i, t);
    Ops::store(sum[i], channels, out + (x + i) * channels);
  }
}

template <class Ops>
void filter_row(const float* line, std::size_t channels, const FloatFilter& filter, std::uint8_t* out) {
  const std::size_t width = filter.first.size();
  std::size_t x = 0;
  for (; x + 4 <= width; x += 4) filter_pixels<Ops, 4>(line, channels, filter, x, out);
  for (; x < width; ++x) filter_pixels<Ops, 1>(line, channels, filter, x, out);
}

}  // namespace

void horizontal_row(const float* line, std::size_t channels, const FloatFilter& filter, std::uint8_t* out, Isa isa) {
#if defined(__x86_64__)
  if (isa >= Isa::Sse2) return filter_row<Sse2Pixel>(line, channels, filter, out);
#endif
  static_cast<void>(isa);
  filter_row<ScalarPixel>(line, channels, filter, out);
}

}  // namespace hueloom
