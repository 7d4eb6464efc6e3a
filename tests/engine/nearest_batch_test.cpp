/*
 * Checks the batched nearest-centroid search against LAB::nearest on several instruction sets, and
 * whole clustering runs against a plain reference. Pixels and centroids are loaded into tables,
 * nearest_indices fills one byte per pixel, and the bytes must match the scalar answer, ties
 * included. The inputs and draws are seeded, so both sides of a comparison work on the same data.
 */
#include "nearest_batch.hpp"

#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "reference_engine.hpp"

using hueloom::LAB;
using hueloom::RGB;
using hueloom::detail::Isa;

namespace {

std::vector<Isa> runnable_isas() {
  // best_isa names a single level, from which the lower ones follow: Avx512 yields all four
  // entries, Avx2 the first three. Sse2 is listed without a check, so the tests assume a CPU that
  // has it.
  std::vector<Isa> isas{Isa::Scalar, Isa::Sse2};
  if (hueloom::detail::best_isa() == Isa::Avx2 || hueloom::detail::best_isa() == Isa::Avx512) isas.push_back(Isa::Avx2);
  if (hueloom::detail::best_isa() == Isa::Avx512) isas.push_back(Isa::Avx512);
  return isas;
}

// Colors from a few byte values, so that many pixels repeat and many
// differences tie exactly.
std::vector<LAB> coarse_colors(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<LAB> colors;
  for (std::size_t i = 0; i < n; ++i) {
    // The remainder 0 to 5 times 51 spans 0 to 255 in six even steps.
    auto channel = [&] { return static_cast<std::uint8_t>(random() % 6 * 51); };
    colors.push_back(LAB::from_rgb(RGB{channel(), channel(), channel()}));
  }
  return colors;
}

std::vector<LAB> fine_colors(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> l(0, 100), ab(-128, 128);
  std::vector<LAB> colors;
  for (std::size_t i = 0; i < n; ++i) colors.push_back(LAB{l(random), ab(random), ab(random)});
  return colors;
}

hueloom::detail::Draws seeded_draws(std::uint32_t seed) {
  // Shared ownership keeps the generator alive after this function returns and makes both draws
  // take from one sequence.
  auto random = std::make_shared<std::mt19937>(seed);
  return {[random](std::size_t n) { return static_cast<std::size_t>((*random)() % n); },
          [random](float w) { return std::uniform_real_distribution<float>(0, w)(*random); }};
}

}  // namespace

TEST(NearestBatch, EveryInstructionSetMatchesTheScalarSearch) {
  for (const auto& pixels : {coarse_colors(1003, 1), fine_colors(997, 2)}) {
    const hueloom::detail::PixelTable table(pixels);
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
        // Starts at 3 like the search, since earlier entries were never written.
        for (std::size_t j = 3; j < pixels.size(); ++j) {
          ASSERT_EQ(index[j], pixels[j].nearest(centroids).index)
              << "pixel " << j << " k " << k << " isa " << static_cast<int>(isa);
        }
      }
    }
  }
}

// Only one component of one pixel is bad, yet the whole call must throw instead of returning an
// index for it.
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
  const std::vector<std::vector<LAB>> images{coarse_colors(5000, 7), fine_colors(4000, 8), fine_colors(7, 9)};
  for (std::size_t i = 0; i < images.size(); ++i) {
    for (std::uint8_t k : {1, 3, 5, 10}) {
      // Each run gets newly seeded draws. Sharing one object would start the second run where the
      // first left the generator, and the seedings would differ.
      const auto fast = hueloom::detail::cluster(images[i], k, seeded_draws(100 + k));
      const auto plain = hueloom::reference::reference_cluster(images[i], k, seeded_draws(100 + k));
      EXPECT_EQ(fast.iterations, plain.iterations) << "image " << i << " k " << int(k);
      EXPECT_EQ(fast.palette, plain.palette) << "image " << i << " k " << int(k);
    }
  }
}
