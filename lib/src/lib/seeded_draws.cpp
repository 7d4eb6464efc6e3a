// The seeding's draws from SplitMix64: integer arithmetic for the index and
// one single-precision product for the weight, so that every standard
// library and CPU draws the same values.
#include <memory>

#include "lib/clustering.hpp"
#include "lib/splitmix64.hpp"

namespace hueloom::detail {

std::size_t draw_index(SplitMix64& generator, std::size_t n) {
  const std::uint64_t range = n;
  // 2^64 mod n: outputs at or above 2^64 - (2^64 mod n) would favour the
  // low indices, and are drawn again.
  const std::uint64_t excess = (0 - range) % range;
  for (;;) {
    const std::uint64_t x = generator.next();
    if (x <= ~std::uint64_t{0} - excess) return static_cast<std::size_t>(x % range);
  }
}

float draw_fraction(SplitMix64& generator) {
  constexpr float step = 0x1p-24f;
  return static_cast<float>(generator.next() >> 40) * step;
}

Draws seeded_draws(std::uint64_t seed) {
  auto generator = std::make_shared<SplitMix64>(seed);
  return Draws{[generator](std::size_t n) { return draw_index(*generator, n); },
               [generator](float w) { return draw_fraction(*generator) * w; }};
}

}  // namespace hueloom::detail
