#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "hueloom/palette.hpp"
#include "lib/clustering.hpp"
#include "lib/splitmix64.hpp"
#include "reference_engine.hpp"

using hueloom::LAB;
using hueloom::detail::SplitMix64;

namespace {

// Colors spread over the gamut, from the generator itself.
std::vector<LAB> scattered_colors(std::size_t n) {
  SplitMix64 generator(99);
  std::vector<LAB> colors;
  for (std::size_t i = 0; i < n; ++i) {
    const float l = hueloom::detail::draw_fraction(generator) * 100.0f;
    const float a = hueloom::detail::draw_fraction(generator) * 200.0f - 100.0f;
    const float b = hueloom::detail::draw_fraction(generator) * 200.0f - 100.0f;
    colors.push_back(LAB{l, a, b});
  }
  return colors;
}

}  // namespace

TEST(SeededDraws, GeneratorGivesThePublishedSplitMix64Outputs) {
  SplitMix64 generator(0);
  EXPECT_EQ(generator.next(), 0xE220A8397B1DCDAFu);
  EXPECT_EQ(generator.next(), 0x6E789E6AA1B965F4u);
  EXPECT_EQ(generator.next(), 0x06C45D188009454Fu);
}

TEST(SeededDraws, IndexAndFractionFollowTheDocumentedMapping) {
  // The first output of seed 0 is 0xE220A8397B1DCDAF.
  const struct {
    std::size_t n;
    std::size_t index;
  } cases[] = {{1, 0}, {10, 5}, {255, 250}};
  for (const auto& c : cases) {
    SplitMix64 generator(0);
    EXPECT_EQ(hueloom::detail::draw_index(generator, c.n), c.index) << "n = " << c.n;
  }
  if constexpr (sizeof(std::size_t) == 8) {
    // For n = 2^63 + 1 only outputs up to 2^63 are taken: the first output
    // is discarded and the second, below n, is the index itself.
    SplitMix64 generator(0);
    EXPECT_EQ(hueloom::detail::draw_index(generator, (std::size_t{1} << 63) + 1), 0x6E789E6AA1B965F4u);
  }
  SplitMix64 generator(0);
  EXPECT_EQ(hueloom::detail::draw_fraction(generator), 0xE220A8p-24f);
}

TEST(SeededDraws, SameSeedGivesTheSamePaletteOnEveryWorkerSplit) {
  const std::vector<LAB> pixels = scattered_colors(20000);
  for (const std::uint8_t k : {1, 5, 12}) {
    const auto palette = hueloom::hueloom_pixels(pixels, k, 7);
    EXPECT_EQ(hueloom::hueloom_pixels(pixels, k, 7), palette) << "k = " << +k;
    // The plain algorithm, which splits the work differently, with the same draws.
    const auto plain = hueloom::reference::reference_cluster(pixels, k, hueloom::detail::seeded_draws(7));
    EXPECT_EQ(plain.palette, palette) << "k = " << +k;
  }
}

TEST(SeededDraws, PaletteIsTheSameBitsInEveryBuild) {
  // Pinned from one build: every build type, instruction set and sanitizer
  // must give exactly these.
  const std::vector<hueloom::PaletteEntry> pinned = {
      {LAB{0x1.269032p+6f, 0x1.558de8p+1f, -0x1.b089ccp+5f}, 0x1.e978d4p-3f},
      {LAB{0x1.b14c1cp+4f, 0x1.ad5be8p+5f, 0x1.974adap+2f}, 0x1.06e978p-2f},
      {LAB{0x1.986f4ep+4f, -0x1.b13e16p+5f, -0x1.06888p+2f}, 0x1.03f142p-2f},
      {LAB{0x1.2acf96p+6f, -0x1.07f066p+2f, 0x1.a4e4ccp+5f}, 0x1.0068dcp-2f},
  };
  EXPECT_EQ(hueloom::hueloom_pixels(scattered_colors(20000), 4, 7), pinned);
}

TEST(SeededDraws, OtherSeedsGiveOtherSeedings) {
  const std::vector<LAB> pixels = scattered_colors(2000);
  const auto first = hueloom::hueloom_pixels(pixels, 8, 1);
  EXPECT_NE(hueloom::hueloom_pixels(pixels, 8, 2), first);
}
