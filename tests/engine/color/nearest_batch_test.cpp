/*
 * Checks that the batched nearest-centroid search, the column filling and the lowering of stored
 * differences agree with the scalar code on each instruction set the CPU runs, and that clustering
 * agrees with a plain reference. The searches share one path: pixels go into a PixelTable,
 * centroids into a CentroidTable, and nearest_indices writes one byte per pixel, which is compared
 * with LAB::nearest. Inputs come from fixed seeds, so a failure repeats. Coarse colors provoke
 * exact ties, fine colors spread over the range, and bisected points lie where two centroids are
 * almost equally near.
 */
#include "color/nearest_batch.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "reference_engine.hpp"

using hueloom::Isa;
using hueloom::LAB;
using hueloom::RGB;

namespace {

/// Every instruction set this CPU runs, the portable code first.
std::vector<Isa> runnable_isas() {
  std::vector<Isa> isas;
  // An ASSERT leaves its test at the first failure, so this order decides which instruction set
  // gets reported.
  for (Isa isa : {Isa::Scalar, Isa::Portable, Isa::Sse2, Isa::Avx2, Isa::Avx512}) {
    if (hueloom::cpu_runs(isa)) isas.push_back(isa);
  }
  return isas;
}

// Colors from a few byte values, so that many pixels repeat and many
// differences tie exactly.
std::vector<LAB> coarse_colors(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<LAB> colors;
  for (std::size_t i = 0; i < n; ++i) {
    // Six levels per channel, 0, 51, 102 up to 255, give at most 216 colors, so a list of 1003
    // pixels must contain repeats.
    auto channel = [&] { return static_cast<std::uint8_t>(random() % 6 * 51); };
    colors.push_back(LAB::from_rgb(RGB{channel(), channel(), channel()}));
  }
  return colors;
}

std::vector<LAB> fine_colors(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> l(0, 100), ab(-128, 128);
  std::vector<LAB> colors;
  // Braced initializers are evaluated left to right, so the draws go to l, a and b in a fixed
  // order. Constructor-style parentheses would not promise that.
  for (std::size_t i = 0; i < n; ++i) colors.push_back(LAB{l(random), ab(random), ab(random)});
  return colors;
}

hueloom::detail::Draws seeded_draws(std::uint32_t seed) {
  // Both draws, and any copies of them, advance this one generator. Two runs that should see the
  // same draws therefore each need their own call with the same seed.
  auto random = std::make_shared<std::mt19937>(seed);
  return {[random](std::size_t n) { return static_cast<std::size_t>((*random)() % n); },
          [random](float w) { return std::uniform_real_distribution<float>(0, w)(*random); }};
}

}  // namespace

TEST(NearestBatch, EveryInstructionSetFillsTheSameColumns) {
  std::vector<LAB> ordinary = fine_colors(1001, 30);
  std::vector<LAB> huge = ordinary, not_a_number = ordinary;
  huge[500].b = -0x1p30f;  // at the bound: no screening
  // Not-a-number must also make bounded() false, although it fails ordinary greater-than and
  // less-than comparisons.
  not_a_number[17].l = std::numeric_limits<float>::quiet_NaN();
  for (const auto* pixels : {&ordinary, &huge, &not_a_number}) {
    hueloom::detail::PixelTable scalar(*pixels, false);
    // The reference columns come from a single scalar pass over the whole range, while the tables
    // under test are filled in two parts.
    scalar.fill(0, pixels->size(), Isa::Scalar);
    for (Isa isa : runnable_isas()) {
      hueloom::detail::PixelTable table(*pixels, false);
      // Two parts, each with a vector part and a tail.
      table.fill(0, 37, isa);
      table.fill(37, pixels->size(), isa);
      // Checked after both parts are filled: the huge value and the not-a-number both lie in the
      // pixel range as a whole, but only the latter lies in the first 37.
      EXPECT_EQ(table.bounded(), pixels == &ordinary) << static_cast<int>(isa);
      for (std::size_t j = 0; j < pixels->size(); ++j) {
        for (auto column : {&hueloom::detail::PixelColumns::chroma, &hueloom::detail::PixelColumns::inv_sc2,
                            &hueloom::detail::PixelColumns::inv_sh2}) {
          // Comparing bits lets identical not-a-number results pass, which == would reject, and
          // tells 0.0 from -0.0, which == would not.
          ASSERT_EQ(std::bit_cast<std::uint32_t>((table.columns().*column)[j]),
                    std::bit_cast<std::uint32_t>((scalar.columns().*column)[j]))
              << "pixel " << j << " isa " << static_cast<int>(isa);
        }
      }
    }
  }
}

TEST(NearestBatch, EveryInstructionSetMatchesTheScalarSearch) {
  for (const auto& pixels : {coarse_colors(1003, 1), fine_colors(997, 2)}) {
    const hueloom::detail::PixelTable table(pixels);
    // Indices are stored in one byte, and 255 centroids use the values 0 to 254. The small counts
    // draw coarse centroids, which can tie with each other or repeat.
    for (std::size_t k : {1u, 2u, 5u, 17u, 255u}) {
      auto centroids = k < 50 ? coarse_colors(k, 3 + static_cast<std::uint32_t>(k)) : fine_colors(k, 4);
      centroids[0] = pixels[5];  // an exact hit
      hueloom::detail::CentroidTable centroid_table;
      centroid_table.assign(centroids);
      for (Isa isa : runnable_isas()) {
        std::vector<std::uint8_t> index(pixels.size());
        // Start off a block boundary so the scalar tail and the vector part
        // both run.
        hueloom::detail::nearest_indices(table, centroid_table, 3, pixels.size(), index.data(), isa);
        // The first three entries are outside the searched range and keep their initial zeros, so
        // they are not compared.
        for (std::size_t j = 3; j < pixels.size(); ++j) {
          ASSERT_EQ(index[j], pixels[j].nearest(centroids).index)
              << "pixel " << j << " k " << k << " isa " << static_cast<int>(isa);
        }
      }
    }
  }
}

// Pixels at which the differences to centroids c0 and c1 tie or nearly tie:
// for random offsets, the point on the line from c0 to c1 where the two
// differences meet, found by bisection, and its neighbours.
std::vector<LAB> near_ties(const LAB& c0, const LAB& c1) {
  std::mt19937 random(13);
  std::uniform_real_distribution<float> offset(-30, 30);
  std::vector<LAB> pixels;
  for (int trial = 0; trial < 400; ++trial) {
    const LAB shift{offset(random), offset(random), offset(random)};
    // The point for t = 0 is c0 plus the shift, and for t = 1 it is c1 plus the shift. The shift
    // moves the line off the centroids, so ties are met in many places.
    auto at = [&](float t) {
      return LAB{c0.l + t * (c1.l - c0.l) + shift.l, c0.a + t * (c1.a - c0.a) + shift.a,
                 c0.b + t * (c1.b - c0.b) + shift.b};
    };
    // Negative where c0 is nearer, positive where c1 is nearer.
    auto gap = [&](float t) { return at(t).delta_e(c0) - at(t).delta_e(c1); };
    float low = -2, high = 3;
    // Bisection needs a change of sign between the ends. Trials without one add no pixels, so the
    // result holds at most 400 * 4 = 1600.
    if ((gap(low) < 0) == (gap(high) < 0)) continue;
    // The sign at low stays the same throughout, and high keeps the other one. The first middle is
    // -2 + 5 / 2 = 0.5. Sixty halvings go past what a float can resolve around such values, after
    // which the ends stop moving.
    for (int step = 0; step < 60; ++step) {
      const float mid = low + (high - low) / 2;
      ((gap(mid) < 0) == (gap(low) < 0) ? low : high) = mid;
    }
    // Takes four consecutive floats: the one below low, low itself and the two above it, so both
    // sides of the crossing are covered. The counter n is a float only because it shares the
    // declaration with t.
    for (float t = std::nextafter(low, -10.0f), n = 0; n < 4; t = std::nextafter(t, 10.0f), ++n)
      pixels.push_back(at(t));
  }
  return pixels;
}

TEST(NearestBatch, NearTiesAndHugeValuesAgreeWithTheScalarSearch) {
  const std::vector<LAB> ties{{50, 10, 20}, {60, 40, 5}, {90, -60, -10}, {20, 70, 70}};
  const std::vector<LAB> huge{{5e9f, 0, 0}, {-5e9f, 0, 0}, {0, 3e9f, 1}};  // beyond screening
  struct Case {
    std::vector<LAB> pixels, centroids;
  };
  auto huge_pixels = fine_colors(300, 10);
  huge_pixels.insert(huge_pixels.end(), huge.begin(), huge.end());
  // The first case tests ties, the second puts huge values among the pixels, and the third among
  // the centroids. Each has at least two centroids, so the list without its last one is never
  // empty.
  const std::vector<Case> cases{
      {near_ties(ties[0], ties[1]), ties}, {huge_pixels, fine_colors(4, 11)}, {fine_colors(300, 12), huge}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [pixels, centroids] = cases[i];
    const hueloom::detail::PixelTable table(pixels);
    hueloom::detail::CentroidTable centroid_table, last;
    centroid_table.assign(centroids);
    last.assign(std::span(centroids).last(1));
    for (Isa isa : runnable_isas()) {
      std::vector<std::uint8_t> index(pixels.size());
      hueloom::detail::nearest_indices(table, centroid_table, 0, pixels.size(), index.data(), isa);
      // The nearest difference over all but the last centroid, lowered by
      // the last one, as seeding does it.
      std::vector<float> nearest;
      for (const LAB& p : pixels)
        nearest.push_back(p.nearest(std::span(centroids).first(centroids.size() - 1)).difference);
      // A minimum can be built up one centroid at a time: the smallest difference over the first
      // centroids, lowered by the last, must equal the smallest over the whole list, down to the
      // bit.
      hueloom::detail::lower_to(table, last, 0, pixels.size(), nearest.data(), isa);
      for (std::size_t j = 0; j < pixels.size(); ++j) {
        const auto expected = pixels[j].nearest(centroids);
        ASSERT_EQ(index[j], expected.index) << "case " << i << " pixel " << j << " isa " << static_cast<int>(isa);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(nearest[j]), std::bit_cast<std::uint32_t>(expected.difference))
            << "case " << i << " pixel " << j << " isa " << static_cast<int>(isa);
      }
    }
  }
}

TEST(NearestBatch, SkippedPixelsKeepTheirNearestCentroidWhileCentroidsMove) {
  const std::vector<LAB> ties{{50, 10, 20}, {60, 40, 5}, {90, -60, -10}, {20, 70, 70}, {40, -5, 3}, {75, 2, -1}};
  std::vector<LAB> pixels = near_ties(ties[0], ties[1]);
  for (const auto& more : {fine_colors(1500, 20), coarse_colors(500, 21)})
    pixels.insert(pixels.end(), more.begin(), more.end());
  const hueloom::detail::PixelTable table(pixels);
  for (Isa isa : runnable_isas()) {
    std::mt19937 random(22);
    std::normal_distribution<float> direction;
    // Moves from none to large, so that pixels are skipped for a while,
    // then searched again.
    const float sizes[] = {0.0f, 1e-6f, 1e-3f, 0.05f, 0.5f, 4.0f};
    std::vector<LAB> centroids = ties;
    // With this start value no pixel has a usable bound yet, so the first step has to search them.
    std::vector<float> expiry(pixels.size(), hueloom::detail::never_skip);
    std::vector<std::uint8_t> index(pixels.size());
    hueloom::detail::CentroidDrift drift(centroids.size());
    std::size_t skipped = 0, searched = 0;
    for (int step = 0; step < 80; ++step) {
      // The drift is measured between old and new positions, so the old ones are copied before the
      // loop overwrites them.
      const std::vector<LAB> before = centroids;
      if (step > 0) {
        const float size = sizes[static_cast<std::size_t>(random() % 6)];
        for (LAB& c : centroids) {
          // Leaves about a third of the centroids in place, so that still and moving centroids
          // occur in the same step.
          if (random() % 3 == 0) continue;
          c = LAB{c.l + size * direction(random), c.a + size * direction(random), c.b + size * direction(random)};
        }
        drift.add_move(before, centroids);
      }
      hueloom::detail::CentroidTable centroid_table;
      centroid_table.assign(centroids);
      auto bounds = drift.bounds(expiry.data(), step > 0);
      // From the second step on, the search also marks the groups of 16
      // pixels whose indices changed.
      const std::vector<std::uint8_t> previous = index;
      // The fill value 7 equals neither true nor false, so a group whose mark was never written
      // fails the check below. The extra entry holds a last group of fewer than 16 pixels.
      std::vector<std::uint8_t> changed(pixels.size() / 16 + 1, 7);
      if (step > 0) bounds.previous = previous.data(), bounds.changed = changed.data();
      // Counted before the search, because the test looks up each pixel's drift by the index from
      // the previous step, and the search rewrites that array.
      for (std::size_t j = 0; step > 0 && j < pixels.size(); ++j) {
        (expiry[j] > bounds.drift_up[index[j]] ? skipped : searched) += 1;
      }
      hueloom::detail::nearest_indices(table, centroid_table, 0, pixels.size(), index.data(), isa, &bounds);
      for (std::size_t j = 0; j < pixels.size(); ++j) {
        ASSERT_EQ(index[j], pixels[j].nearest(centroids).index)
            << "step " << step << " pixel " << j << " isa " << static_cast<int>(isa);
      }
      for (std::size_t g = 0; step > 0 && g * 16 < pixels.size(); ++g) {
        // The end is capped for the last group: with 40 pixels, group 2 would compare only pixels
        // 32 to 39.
        const bool differs = !std::equal(index.begin() + g * 16, index.begin() + std::min(pixels.size(), g * 16 + 16),
                                         previous.begin() + g * 16);
        ASSERT_EQ(changed[g], differs) << "step " << step << " group " << g << " isa " << static_cast<int>(isa);
      }
    }
    if (isa != Isa::Scalar) {
      // Guards against a search that is right but hardly skips. With 800 pixel visits searched,
      // more than 200 must have been skipped, which is over a fifth of the total.
      EXPECT_GT(skipped, searched / 4) << "isa " << static_cast<int>(isa);
    }
  }
}

// The tables are built outside EXPECT_THROW, so the exception has to come from the search itself.
// The bad value sits in the middle of the range, at pixel 37 of 64.
TEST(NearestBatch, NotANumberFailsOnEveryInstructionSet) {
  auto pixels = fine_colors(64, 5);
  pixels[37].a = std::numeric_limits<float>::quiet_NaN();
  const hueloom::detail::PixelTable table(pixels);
  hueloom::detail::CentroidTable centroids;
  centroids.assign(fine_colors(3, 6));
  for (Isa isa : runnable_isas()) {
    std::vector<std::uint8_t> index(pixels.size());
    EXPECT_THROW(hueloom::detail::nearest_indices(table, centroids, 0, pixels.size(), index.data(), isa),
                 hueloom::NanEncountered);
  }
}

TEST(NearestBatch, ClusteringMatchesThePlainAlgorithmBitForBit) {
  // The last image has components so small that adding them in double
  // precision rounds, so its sums are taken in pixel order; the others'
  // sums follow the pixels that change cluster.
  std::vector<LAB> rounding = fine_colors(3000, 10);
  // Every 97th pixel gets a tiny value. The + 1 keeps the factor between 1 and 7, since a zero
  // would not make the sums round.
  for (std::size_t j = 0; j < rounding.size(); j += 97) rounding[j].a = 1e-20f * static_cast<float>(j % 7 + 1);
  // The third image has only 7 pixels, so k = 10 asks for more clusters than it can fill.
  const std::vector<std::vector<LAB>> images{coarse_colors(5000, 7), fine_colors(4000, 8), fine_colors(7, 9), rounding};
  for (std::size_t i = 0; i < images.size(); ++i) {
    for (std::uint8_t k : {1, 3, 5, 10}) {
      const auto fast = hueloom::detail::cluster(images[i], k, seeded_draws(100 + k));
      const auto plain = hueloom::reference::reference_cluster(images[i], k, seeded_draws(100 + k));
      // With no iterations run, as when there are fewer distinct colors than k, exact_sums is not
      // checked. Otherwise only the image at index 3 may report inexact sums.
      if (fast.iterations > 0) {
        EXPECT_EQ(fast.exact_sums, i != 3) << "image " << i << " k " << int(k);
      }
      EXPECT_EQ(fast.iterations, plain.iterations) << "image " << i << " k " << int(k);
      EXPECT_EQ(fast.palette, plain.palette) << "image " << i << " k " << int(k);
    }
  }
}
