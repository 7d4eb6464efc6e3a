// How the clustering divides the pixel list: the five workers' ranges, and
// the pieces that any free thread takes next, so that every core stays
// busy to the end even where there are fewer cores than workers. What is
// computed for a pixel does not depend on which thread computes it, and
// the pieces in order cover the pixel list in order, as the workers'
// ranges in order do.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>

namespace hueloom::detail {

inline constexpr int worker_count = 5;
inline constexpr std::size_t pieces_per_worker = 8;
inline constexpr std::size_t piece_count = worker_count * pieces_per_worker;

/// The pixel range [begin, end) of worker w: ceil(n / 5) pixels each.
inline std::pair<std::size_t, std::size_t> worker_range(std::size_t n, std::size_t w) {
  const std::size_t range = (n + worker_count - 1) / worker_count;
  return {std::min(n, w * range), std::min(n, (w + 1) * range)};
}

/// Piece p of 40: pieces start at multiples of 16 pixels, so that only the
/// last one ends in fewer pixels than a vector holds.
inline std::pair<std::size_t, std::size_t> piece_range(std::size_t n, std::size_t p) {
  constexpr std::size_t align = 16;
  const std::size_t part = (n + piece_count * align - 1) / (piece_count * align) * align;
  return {std::min(n, p * part), std::min(n, (p + 1) * part)};
}

}  // namespace hueloom::detail
