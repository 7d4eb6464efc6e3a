// The same random draws in every run, for the benchmarks and comparisons
// that must repeat one clustering exactly.
#pragma once

#include <cstddef>
#include <memory>
#include <random>

#include "lib/clustering.hpp"

namespace hueloom::reference {

/// Draws from a Mersenne Twister seeded with 42, fresh for each call.
inline detail::Draws fixed_draws() {
  auto random = std::make_shared<std::mt19937>(42);
  return {[random](std::size_t n) { return static_cast<std::size_t>((*random)() % n); },
          [random](float w) { return std::uniform_real_distribution<float>(0, w)(*random); }};
}

}  // namespace hueloom::reference
