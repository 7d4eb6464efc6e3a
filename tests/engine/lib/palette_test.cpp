#include "hueloom/palette.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include <gtest/gtest.h>

#include "lib/clustering.hpp"

using hueloom::LAB;
using hueloom::PaletteEntry;
using hueloom::RGB;
using hueloom::detail::cluster;
using hueloom::detail::Draws;

namespace {

// Draws that always take the given first pixel and the lowest point of
// every later draw, so that results are fixed.
Draws fixed_draws(std::size_t first = 0, float fraction = 0.0f) {
  return Draws{[first](std::size_t n) { return std::min(first, n - 1); }, [fraction](float w) { return w * fraction; }};
}

std::vector<LAB> repeat(std::initializer_list<std::pair<LAB, int>> runs) {
  std::vector<LAB> pixels;
  for (const auto& [color, times] : runs) pixels.insert(pixels.end(), times, color);
  return pixels;
}

// A deterministic photo-like image: smooth gradients with some texture.
std::vector<LAB> synthetic_photo(int width, int height) {
  std::vector<LAB> pixels;
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 16) % 24);
      pixels.push_back(LAB::from_rgb(RGB{static_cast<std::uint8_t>((x * 255 / width + n) % 256),
                                         static_cast<std::uint8_t>((y * 200 / height + n / 2) % 256),
                                         static_cast<std::uint8_t>(((x + y) * 128 / (width + height) + 60) % 256)}));
    }
  }
  return pixels;
}

float dominance_sum(const std::vector<PaletteEntry>& palette) {
  float sum = 0;
  for (const auto& e : palette) sum += e.dominance;
  return sum;
}

const LAB red = LAB::from_rgb(RGB{255, 0, 0});
const LAB green = LAB::from_rgb(RGB{0, 255, 0});
const LAB blue = LAB::from_rgb(RGB{0, 0, 255});

}  // namespace

TEST(Clustering, OneColorIsTheMeanOfAllPixels) {
  const std::vector<LAB> pixels{{10, 0, 0}, {20, 4, -2}, {30, 8, 2}, {40, 0, 0}};
  const auto result = cluster(pixels, 1, fixed_draws());
  ASSERT_EQ(result.palette.size(), 1u);
  EXPECT_EQ(result.palette[0], (PaletteEntry{LAB{25, 3, 0}, 1.0f}));
  EXPECT_EQ(result.iterations, 2);

  const auto flat = cluster(repeat({{red, 7}}), 1, fixed_draws());
  EXPECT_EQ(flat.iterations, 1);
}

TEST(Clustering, MeanOfAFullSizeFlatImageIsItsColor) {
  // 512 x 512 pixels of pure red: a float running sum would drift away from
  // the color and run a second iteration.
  const std::vector<LAB> pixels(512 * 512, red);
  const auto result = cluster(pixels, 1, hueloom::detail::thread_draws());
  ASSERT_EQ(result.palette.size(), 1u);
  EXPECT_EQ(result.palette[0].centroid, red);
  EXPECT_EQ(result.palette[0].dominance, 1.0f);
  EXPECT_EQ(result.iterations, 1);
  EXPECT_EQ(RGB::from_lab(result.palette[0].centroid).hex(), "#FE0300");
}

TEST(Clustering, FewerDistinctColorsThanCountFinishesEarly) {
  const auto pixels = repeat({{red, 3}, {green, 1}, {blue, 4}, {red, 2}});
  const auto result = cluster(pixels, 6, fixed_draws(4));
  EXPECT_EQ(result.iterations, 0);
  ASSERT_EQ(result.palette.size(), 3u);
  // Seeding order: the first drawn pixel (blue), then the lowest-weighted
  // draws in pixel order.
  const float q = 1.0f / 10.0f;
  auto shares = [q](int times) {
    float d = 0;
    for (int i = 0; i < times; ++i) d += q;
    return d;
  };
  EXPECT_EQ(result.palette[0], (PaletteEntry{blue, shares(4)}));
  EXPECT_EQ(result.palette[1], (PaletteEntry{red, shares(5)}));
  EXPECT_EQ(result.palette[2], (PaletteEntry{green, shares(1)}));

  const auto one = cluster(repeat({{green, 9}}), 4, fixed_draws());
  ASSERT_EQ(one.palette.size(), 1u);
  float nine = 0;
  for (int i = 0; i < 9; ++i) nine += 1.0f / 9.0f;
  EXPECT_EQ(one.palette[0], (PaletteEntry{green, nine}));
}

TEST(Clustering, ExactlyCountColorsRunsOneIteration) {
  const auto pixels = repeat({{red, 2}, {green, 6}, {blue, 2}});
  const auto result = cluster(pixels, 3, fixed_draws());
  EXPECT_EQ(result.iterations, 1);
  ASSERT_EQ(result.palette.size(), 3u);
  EXPECT_EQ(result.palette[0], (PaletteEntry{red, 0.2f}));
  EXPECT_EQ(result.palette[1], (PaletteEntry{green, 0.6f}));
  EXPECT_EQ(result.palette[2], (PaletteEntry{blue, 0.2f}));
}

TEST(Clustering, FewerPixelsThanWorkers) {
  const std::vector<LAB> two{red, green};
  const auto result = hueloom::hueloom_pixels(two, 2);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].dominance, 0.5f);
  EXPECT_EQ(result[1].dominance, 0.5f);
  EXPECT_NE(result[0].centroid, result[1].centroid);

  const std::vector<LAB> three{red, green, blue};
  const auto members = hueloom::find_clusters(three, three, 3);
  ASSERT_EQ(members.size(), 3u);
  for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(members[c], std::vector<LAB>{three[c]});
}

TEST(Clustering, FirstEntryGrowsFromTheFirstDrawnPixel) {
  std::vector<LAB> pixels;
  for (int i = 0; i < 50; ++i) pixels.push_back(LAB{20.0f + static_cast<float>(i % 5), 0, 0});
  for (int i = 0; i < 50; ++i) pixels.push_back(LAB{80.0f + static_cast<float>(i % 5), 0, 0});
  for (std::size_t first : {3u, 77u}) {
    const auto result = cluster(pixels, 2, fixed_draws(first, 0.5f));
    ASSERT_EQ(result.palette.size(), 2u);
    EXPECT_EQ(result.palette[0].centroid.l, first < 50 ? 22.0f : 82.0f);
    EXPECT_EQ(result.palette[0].dominance, 0.5f);
  }
}

TEST(Clustering, PhotoResultsAreConsistent) {
  const auto pixels = synthetic_photo(96, 64);
  for (std::uint8_t k : {2, 5, 10}) {
    const auto result = cluster(pixels, k, hueloom::detail::thread_draws());
    ASSERT_EQ(result.palette.size(), k);
    EXPECT_GE(result.iterations, 1);
    EXPECT_LE(result.iterations, hueloom::detail::max_iterations);
    EXPECT_NEAR(dominance_sum(result.palette), 1.0f, 1e-5f);
  }
}

TEST(Clustering, TheNumberOfWorkersChangesNoBit) {
  // Each -j job gives its thread its share of the processors: from none to
  // the five workers, the seeded palette is the same bits.
  const auto pixels = synthetic_photo(96, 64);
  const auto expected = hueloom::hueloom_pixels(pixels, 6, 11);
  for (unsigned workers : {0u, 1u, 2u, 4u, 9u, hueloom::max_palette_workers}) {
    hueloom::set_palette_workers(workers);
    EXPECT_EQ(hueloom::hueloom_pixels(pixels, 6, 11), expected) << workers;
  }
}

TEST(Clustering, IterationLimitGivesTheSameForm) {
  // Stopped by the limit before convergence, the result has the same form.
  const auto pixels = synthetic_photo(40, 30);
  const auto result = cluster(pixels, 6, fixed_draws(17, 0.37f), 2);
  EXPECT_EQ(result.iterations, 2);
  ASSERT_EQ(result.palette.size(), 6u);

  const auto unlimited = cluster(pixels, 6, fixed_draws(17, 0.37f));
  EXPECT_GT(unlimited.iterations, 2);
  EXPECT_NEAR(dominance_sum(result.palette), 1.0f, 1e-5f);
  for (const auto& e : result.palette) EXPECT_GT(e.dominance, 0.0f);
}

TEST(Clustering, AssignmentKeepsPixelOrderAndLowerIndexOnTies) {
  // 23 pixels over five workers of 5 (the last gets 3): alternate between
  // two centroids, with ties between equal centroids going to the first.
  std::vector<LAB> pixels;
  for (int i = 0; i < 23; ++i) pixels.push_back(LAB{static_cast<float>(i % 2 ? 90 : 10), static_cast<float>(i), 0});
  const std::vector<LAB> centroids{{10, 0, 0}, {10, 0, 0}, {90, 0, 0}};
  const auto members = hueloom::find_clusters(pixels, centroids, 3);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_TRUE(members[1].empty());
  ASSERT_EQ(members[0].size(), 12u);
  ASSERT_EQ(members[2].size(), 11u);
  for (std::size_t i = 0; i < members[0].size(); ++i) EXPECT_EQ(members[0][i], pixels[2 * i]);
  for (std::size_t i = 0; i < members[2].size(); ++i) EXPECT_EQ(members[2][i], pixels[2 * i + 1]);
}

TEST(Clustering, EmptyInputsGiveAnEmptyPalette) {
  EXPECT_TRUE(hueloom::hueloom_pixels({}, 5).empty());
  const std::vector<LAB> pixels{red, green};
  EXPECT_TRUE(hueloom::hueloom_pixels(pixels, 0).empty());
}

TEST(Clustering, CountsOutsideAByteAreRefused) {
  // A count that does not fit a byte is an error, not a smaller palette.
  const std::vector<LAB> pixels{red, green};
  for (const int count : {256, 300, -1}) {
    EXPECT_THROW(hueloom::hueloom_pixels(pixels, count), std::invalid_argument) << count;
    EXPECT_THROW(hueloom::hueloom_pixels(pixels, count, 1), std::invalid_argument) << count;
  }
  EXPECT_EQ(hueloom::hueloom_pixels(pixels, 255, 1).size(), 2u);
}

TEST(Clustering, NotANumberPixelFailsInsteadOfHanging) {
  const float not_a_number = std::numeric_limits<float>::quiet_NaN();
  std::vector<LAB> pixels(20, red);
  pixels[13] = LAB{not_a_number, 0, 0};
  EXPECT_THROW(cluster(pixels, 3, fixed_draws()), hueloom::NanEncountered);
  // One centroid is never compared, so its mean simply becomes not-a-number.
  EXPECT_TRUE(std::isnan(cluster(pixels, 1, fixed_draws()).palette.at(0).centroid.l));
}

TEST(Seeding, FloatDrawNeverReachesItsBound) {
  // A draw that rounds up to the bound is replaced by the next one.
  int calls = 0;
  const float x = hueloom::detail::draw_below(4.0f, [&](float w) { return ++calls == 1 ? w : w / 4; });
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(calls, 2);
  // The real draws stay inside [0, w) even for tiny bounds.
  const auto draws = hueloom::detail::thread_draws();
  for (int i = 0; i < 10000; ++i) {
    const float w = std::numeric_limits<float>::denorm_min() * static_cast<float>(1 + i % 3);
    const float v = hueloom::detail::draw_below(w, draws.below);
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, w);
  }
}

TEST(Seeding, DrawsFollowTheRunningSums) {
  // Weights after the first centroid (pixel 0): 0, d², d², 0 for a, b, b, a.
  // With x at the very start of the sums the first pixel whose running sum
  // exceeds x is taken; at the very end, the last one with weight.
  const LAB a{10, 0, 0}, b{60, 0, 0};
  const std::vector<LAB> pixels{a, b, LAB{61, 0, 0}, a};
  const auto low = cluster(pixels, 2, fixed_draws(0, 0.0f));
  EXPECT_EQ(low.palette[1].centroid.l, 60.5f);  // b and its neighbour merge
  const auto high = cluster(pixels, 2, fixed_draws(0, 0.999f));
  EXPECT_EQ(high.palette[1].centroid.l, 60.5f);
  EXPECT_EQ(high.palette[0].centroid, a);
}
