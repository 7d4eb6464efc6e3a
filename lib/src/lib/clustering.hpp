// Internals of the clustering, open to the engine's tests: the random draws
// and the iteration limit can be replaced.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "hueloom/palette.hpp"

namespace hueloom::detail {

/// The two random draws of the seeding.
struct Draws {
  /// A uniform integer in [0, n), n >= 1.
  std::function<std::size_t(std::size_t n)> index;
  /// A uniform float in [0, w), never w itself, w > 0.
  std::function<float(float w)> below;
};

/// Draws from the calling thread's generator, seeded from the OS's entropy.
Draws thread_draws();

class SplitMix64;

/// A uniform index in [0, n), n >= 1, from `generator`'s outputs: an output
/// x at or above 2^64 - (2^64 mod n) is discarded, otherwise x mod n.
std::size_t draw_index(SplitMix64& generator, std::size_t n);

/// A float in [0, 1) from the next output x: (x >> 40) * 2^-24, exact.
float draw_fraction(SplitMix64& generator);

/// Draws from a SplitMix64 generator seeded with `seed`, which the two
/// draws share: index() is draw_index(), below(w) is draw_fraction() * w in
/// single precision (a product that rounds to w is drawn again by
/// draw_below).
Draws seeded_draws(std::uint64_t seed);

/// A float draw in [0, w) from `draw`, which may return w through rounding:
/// such a draw is replaced by a fresh one.
float draw_below(float w, const std::function<float(float)>& draw);

constexpr int max_iterations = 300;

struct Clustering {
  std::vector<PaletteEntry> palette;
  int iterations = 0;       ///< 0 when seeding finished early
  bool exact_sums = false;  ///< whether the sums followed the changes alone
  std::chrono::nanoseconds seeding_time{};
  std::chrono::nanoseconds iteration_time{};
};

Clustering cluster(std::span<const LAB> pixels, std::uint8_t count, const Draws& draws,
                   int iteration_limit = max_iterations);

}  // namespace hueloom::detail
