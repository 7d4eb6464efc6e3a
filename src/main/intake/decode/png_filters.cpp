// The five PNG filters reversed: plain loops over each pixel's channels,
// and on x86-64 runs of Paeth rows with SSE2, side by side.
#include "main/intake/decode/png_filters.hpp"

#include <algorithm>
#include <cstring>

#include <png.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hueloom {
namespace {

template <std::size_t N>
void unfilter_sub(std::uint8_t* row, std::size_t bytes) {
  for (std::size_t i = N; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - N]);
}

void unfilter_up(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
}

template <std::size_t N>
void unfilter_average(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
  for (std::size_t i = 0; i < std::min(N, bytes); ++i) row[i] = static_cast<std::uint8_t>(row[i] + (above[i] >> 1));
  for (std::size_t i = N; i < bytes; ++i) {
    row[i] = static_cast<std::uint8_t>(row[i] + ((unsigned{row[i - N]} + above[i]) >> 1));
  }
}

/// The Paeth predictor of left `a`, above `b` and above-left `c`, without
/// branches.
inline std::uint8_t paeth(int a, int b, int c) {
  const int pa = b > c ? b - c : c - b;                                // |p - a|, p = a + b - c
  const int pb = a > c ? a - c : c - a;                                // |p - b|
  const int pc = (a + b - 2 * c) < 0 ? 2 * c - a - b : a + b - 2 * c;  // |p - c|
  const int ab = pb < pa ? b : a;
  return static_cast<std::uint8_t>(pc < std::min(pa, pb) ? c : ab);
}

template <std::size_t N>
void unfilter_paeth(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
  // The left and above-left pixels stay in registers from one pixel to the
  // next: each byte waits on its left neighbour, so the N channels are the
  // only work that runs side by side. Left of the first pixel both are 0,
  // and the predictor is the byte above.
  int left[N], above_left[N];
  for (std::size_t k = 0; k < N; ++k) {
    left[k] = static_cast<std::uint8_t>(row[k] + above[k]);
    above_left[k] = above[k];
    row[k] = static_cast<std::uint8_t>(left[k]);
  }
  for (std::size_t i = N; i + N <= bytes; i += N) {
    for (std::size_t k = 0; k < N; ++k) {
      const int up = above[i + k];
      left[k] = static_cast<std::uint8_t>(row[i + k] + paeth(left[k], up, above_left[k]));
      above_left[k] = up;
      row[i + k] = static_cast<std::uint8_t>(left[k]);
    }
  }
}

template <std::size_t N>
bool unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
  switch (filter) {
    case 0: return true;
    case 1: unfilter_sub<N>(row, bytes); return true;
    case 2: unfilter_up(row, above, bytes); return true;
    case 3: unfilter_average<N>(row, above, bytes); return true;
    case 4: unfilter_paeth<N>(row, above, bytes); return true;
    default: return false;
  }
}

#if defined(__SSE2__)

/// One pixel of N bytes, widened to 16-bit lanes.
template <std::size_t N>
__m128i load_pixel(const std::uint8_t* p) {
  __m128i v;
  if constexpr (N == 8) {
    v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  } else if constexpr (N == 6) {
    std::uint32_t low;
    std::uint16_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + 4, 2);
    v = _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(low)), high, 2);
  } else if constexpr (N == 4) {
    std::uint32_t low;
    std::memcpy(&low, p, 4);
    v = _mm_cvtsi32_si128(static_cast<int>(low));
  } else {
    static_assert(N == 3);
    v = _mm_cvtsi32_si128(static_cast<int>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16));
  }
  return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}

/// The low bytes of the 16-bit lanes of `v`, one pixel of N bytes.
template <std::size_t N>
void store_pixel(std::uint8_t* p, __m128i v) {
  const __m128i packed = _mm_packus_epi16(v, v);
  if constexpr (N == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
  } else {
    const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
    if constexpr (N == 6) {
      std::memcpy(p, &low, 4);
      const auto high = static_cast<std::uint16_t>(_mm_extract_epi16(packed, 2));
      std::memcpy(p + 4, &high, 2);
    } else if constexpr (N == 4) {
      std::memcpy(p, &low, 4);
    } else {
      p[0] = static_cast<std::uint8_t>(low);
      p[1] = static_cast<std::uint8_t>(low >> 8);
      p[2] = static_cast<std::uint8_t>(low >> 16);
    }
  }
}

inline __m128i absolute(__m128i x) {
  return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

inline __m128i choose(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

/// `count` rows (at most png_row_group) of Paeth-filtered bytes, each
/// `scanline` bytes after the one before, the row above the first at
/// `above`, unfiltered in place: the same bytes as unfilter_paeth().
template <std::size_t N>
void unfilter_paeth_rows(std::uint8_t* rows, std::size_t scanline, std::uint32_t count, const std::uint8_t* above,
                         std::size_t bytes) {
  __m128i left[png_row_group], above_left[png_row_group];
  const std::uint8_t* up[png_row_group];
  for (std::uint32_t r = 0; r < count; ++r) {
    left[r] = above_left[r] = _mm_setzero_si128();
    up[r] = r == 0 ? above : rows + (r - 1) * scanline;
  }
  const std::size_t pixels = bytes / N;
  for (std::size_t step = 0; step < pixels + count - 1; ++step) {
    for (std::uint32_t r = 0; r < count; ++r) {
      if (step < r || step - r >= pixels) continue;
      const std::size_t i = (step - r) * N;
      std::uint8_t* at = rows + r * scanline + i;
      const __m128i b = load_pixel<N>(up[r] + i), c = above_left[r], a = left[r];
      const __m128i b_minus_c = _mm_sub_epi16(b, c), a_minus_c = _mm_sub_epi16(a, c);
      // |p - a|, |p - b| and |p - c| for p = a + b - c; ties go to a, then b.
      const __m128i pa = absolute(b_minus_c), pb = absolute(a_minus_c);
      const __m128i pc = absolute(_mm_add_epi16(b_minus_c, a_minus_c));
      const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
      const __m128i nearest = choose(_mm_cmpeq_epi16(least, pa), a, choose(_mm_cmpeq_epi16(least, pb), b, c));
      left[r] = _mm_and_si128(_mm_add_epi16(load_pixel<N>(at), nearest), _mm_set1_epi16(0xFF));
      above_left[r] = b;
      store_pixel<N>(at, left[r]);
    }
  }
}

#endif

/// Places `count` pixels of PixelBytes bytes, `step` bytes apart.
template <std::size_t PixelBytes>
void scatter_pixels(const std::uint8_t* from, std::uint32_t count, std::uint8_t* to, std::size_t step) {
  for (std::uint32_t i = 0; i < count; ++i, to += step, from += PixelBytes) std::memcpy(to, from, PixelBytes);
}

}  // namespace

bool unfilter_png_scanlines(std::uint8_t* rows, std::uint32_t count, const std::uint8_t* above, std::size_t row_bytes,
                            std::size_t pixel_bytes) {
  const std::size_t scanline = row_bytes + 1;
  for (std::uint32_t y = 0; y < count;) {
    std::uint8_t* row = rows + y * scanline;
    std::uint32_t run = 1;
#if defined(__SSE2__)
    if (row[0] == 4 && pixel_bytes >= 3) {
      while (run < png_row_group && y + run < count && row[run * scanline] == 4) ++run;
      switch (pixel_bytes) {
        case 3: unfilter_paeth_rows<3>(row + 1, scanline, run, above + 1, row_bytes); break;
        case 4: unfilter_paeth_rows<4>(row + 1, scanline, run, above + 1, row_bytes); break;
        case 6: unfilter_paeth_rows<6>(row + 1, scanline, run, above + 1, row_bytes); break;
        default: unfilter_paeth_rows<8>(row + 1, scanline, run, above + 1, row_bytes); break;
      }
    } else
#endif
        if (!unfilter_png_row(row[0], {row + 1, row_bytes}, {above + 1, row_bytes}, pixel_bytes)) {
      return false;
    }
    above = rows + (y + run - 1) * scanline;
    y += run;
  }
  return true;
}

void copy_swapping_samples(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
  constexpr std::uint64_t low = 0x00FF00FF00FF00FFu;
  std::size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, from + i, 8);
    v = ((v & low) << 8) | ((v >> 8) & low);
    std::memcpy(to + i, &v, 8);
  }
  for (; i + 1 < bytes; i += 2) {
    const std::uint8_t high = from[i];
    to[i] = from[i + 1];
    to[i + 1] = high;
  }
}

bool unfilter_png_row(std::uint8_t filter, std::span<std::uint8_t> row, std::span<const std::uint8_t> previous,
                      std::size_t pixel_bytes) {
  std::uint8_t* to = row.data();
  const std::uint8_t* above = previous.data();
  const std::size_t bytes = row.size();
  switch (pixel_bytes) {
    case 1: return unfilter<1>(filter, to, above, bytes);
    case 2: return unfilter<2>(filter, to, above, bytes);
    case 3: return unfilter<3>(filter, to, above, bytes);
    case 4: return unfilter<4>(filter, to, above, bytes);
    case 6: return unfilter<6>(filter, to, above, bytes);
    default: return unfilter<8>(filter, to, above, bytes);
  }
}

void scatter_pass_row(const std::uint8_t* from, std::uint32_t count, int pass, std::size_t pixel_bytes,
                      std::uint8_t* row) {
  std::uint8_t* to = row + static_cast<std::size_t>(PNG_PASS_START_COL(pass)) * pixel_bytes;
  const std::size_t step = pixel_bytes << PNG_PASS_COL_SHIFT(pass);
  switch (pixel_bytes) {
    case 1: scatter_pixels<1>(from, count, to, step); break;
    case 2: scatter_pixels<2>(from, count, to, step); break;
    case 3: scatter_pixels<3>(from, count, to, step); break;
    case 4: scatter_pixels<4>(from, count, to, step); break;
    case 6: scatter_pixels<6>(from, count, to, step); break;
    default: scatter_pixels<8>(from, count, to, step); break;
  }
}

}  // namespace hueloom
