// SplitMix64, the pseudo-random generator of seeded palettes: a 64-bit
// counter stepped by the golden-ratio constant and mixed by two multiply
// and shift rounds. Its outputs depend on the seed alone, so a seeded
// palette is the same on every machine, build and standard library.
#pragma once

#include <cstdint>

namespace hueloom::detail {

/// The SplitMix64 generator: each next() adds 0x9E3779B97F4A7C15 to the
/// state and returns the state mixed by the published finalizer.
class SplitMix64 {
public:
  explicit constexpr SplitMix64(std::uint64_t seed) : state_(seed) {}

  /// The next 64-bit output.
  constexpr std::uint64_t next() {
    state_ += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }

private:
  std::uint64_t state_;
};

}  // namespace hueloom::detail
