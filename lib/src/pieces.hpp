// How the clustering divides the pixel list: five worker ranges, each cut
// into pieces that any free thread takes next, so that every core stays
// busy to the end even where there are fewer cores than workers. What is
// computed for a pixel does not depend on which thread computes it, and
// the pieces in order are the workers' ranges in order.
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

/// Piece p: part p % 8 of the range of worker p / 8.
inline std::pair<std::size_t, std::size_t> piece_range(std::size_t n, std::size_t p) {
  const auto [begin, end] = worker_range(n, p / pieces_per_worker);
  const std::size_t part = (end - begin + pieces_per_worker - 1) / pieces_per_worker;
  const std::size_t i = p % pieces_per_worker;
  return {std::min(end, begin + i * part), std::min(end, begin + (i + 1) * part)};
}

}  // namespace hueloom::detail
