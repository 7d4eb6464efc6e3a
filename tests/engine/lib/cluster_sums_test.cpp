/*
 * Checks when SumExactness reports that adding color components in double precision loses nothing.
 * Pixels go in through add, either in one list or as two parts joined by merge, and exact gives
 * the verdict. The cases show that it depends on the lowest bit in use together with the summed
 * magnitudes, not on the signed total.
 */
#include "lib/cluster_sums.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

using hueloom::LAB;
using hueloom::RGB;

namespace {

// Starts from a fresh accumulator on each call, so no case affects the next.
bool exact(const std::vector<LAB>& pixels) {
  hueloom::detail::SumExactness e;
  e.add(pixels);
  return e.exact();
}

TEST(SumExactness, SumsAreExactBelowTheLimitOfTheLowestBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<LAB> pixels;
    bool exact;
  } cases[] = {
      {"nothing", {}, true},
      {"zeros of both signs", {LAB{0.0f, -0.0f, 0.0f}, LAB{-0.0f, 0.0f, -0.0f}}, true},
      // With the lowest bit at 2^-51 the limit is 2^1 (one bit below 2^2).
      {"just below the limit", {LAB{1.0f, 0, 0}, LAB{0x1p-51f, 0, 0}}, true},
      {"at the limit", {LAB{1.0f, 0, 0}, LAB{1.0f, 0, 0}, LAB{0x1p-51f, 0, 0}}, false},
      {"the limit counts magnitudes", {LAB{0, 1.0f, 0}, LAB{0, -1.0f, 0}, LAB{0, 0x1p-51f, 0}}, false},
      {"a tiny value beside ordinary ones", {LAB{50.0f, 10.0f, -20.0f}, LAB{50.0f, 1e-30f, 0}}, false},
      {"a subnormal value", {LAB{0, 0, 0x1p-140f}}, true},
      {"a subnormal value beside an ordinary one", {LAB{0, 0, 0x1p-140f}, LAB{0, 0, 1.0f}}, false},
      {"not a number", {LAB{nan, 0, 0}}, false},
      {"infinity", {LAB{0, inf, 0}}, false},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name tells
  // which one failed.
  for (const Case& c : cases) EXPECT_EQ(exact(c.pixels), c.exact) << c.name;
}

TEST(SumExactness, EveryImageTheToolClustersHasExactSums) {
  // The most pixels the tool clusters (512 x 512) of the colors farthest
  // from zero and with the lowest bits, over all 8-bit colors.
  std::vector<LAB> extremes;
  float largest[3] = {0, 0, 0};
  LAB far[3]{};
  for (int r = 0; r < 256; r += 3) {
    for (int g = 0; g < 256; g += 3) {
      for (int b = 0; b < 256; b += 3) {
        const LAB x = LAB::from_rgb(
            RGB{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
        extremes.push_back(x);
        const float v[3] = {std::fabs(x.l), std::fabs(x.a), std::fabs(x.b)};
        for (int c = 0; c < 3; ++c) {
          if (v[c] > largest[c]) largest[c] = v[c], far[c] = x;
        }
      }
    }
  }
  while (extremes.size() < 512 * 512) extremes.insert(extremes.end(), std::begin(far), std::end(far));
  extremes.resize(512 * 512);
  EXPECT_TRUE(exact(extremes));
}

// Splits the "at the limit" case in two. The first part sums to 2 but has no tiny bit, and the
// second has only the tiny bit, so each is exact alone. Merging must combine both facts: a sum of
// 2 with a lowest bit of 2^-51 reaches the limit.
TEST(SumExactness, PartsMergeToTheWhole) {
  const std::vector<LAB> first{LAB{1.0f, 0, 0}, LAB{1.0f, 0, 0}}, second{LAB{0x1p-51f, 0, 0}};
  hueloom::detail::SumExactness a, b;
  a.add(first);
  b.add(second);
  EXPECT_TRUE(a.exact());
  EXPECT_TRUE(b.exact());
  a.merge(b);
  EXPECT_FALSE(a.exact());
}

}  // namespace
