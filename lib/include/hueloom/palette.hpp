// Palette clustering: k-means in CIE L*a*b* with the CIE94 difference,
// seeded k-means++ style.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hueloom/color.hpp"

namespace hueloom {

/// One palette color: a cluster's centroid and the share of the pixels
/// that belong to it.
struct PaletteEntry {
  LAB centroid;
  float dominance = 0;  ///< 0..1

  friend constexpr bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

/// The largest palette: counts run from 0 to it.
inline constexpr int max_count = 255;

/// Clusters `pixels` into `count` colors and returns them in seeding order
/// (not sorted). Fewer entries when the pixels hold fewer than `count`
/// distinct colors; none for an empty pixel list or a count of 0.
/// Runs at most 300 iterations; throws NanEncountered on non-finite pixels,
/// and std::invalid_argument when `count` is not from 0 to max_count.
/// The assignment runs on the calling thread and its own worker threads
/// (five, or as set_palette_workers() says), started on its first call and
/// ended with it.
std::vector<PaletteEntry> hueloom_pixels(std::span<const LAB> pixels, int count);

/// As hueloom_pixels(pixels, count), with the k-means++ draws taken from
/// SplitMix64 seeded with `seed` instead of the OS's entropy: the same
/// pixels, count and seed give the same palette on every run, machine,
/// build and number of threads. The first centroid takes the next output x
/// that lies below 2^64 - (2^64 mod n) and picks pixel x mod n; every later
/// one takes the next output x and draws (x >> 40) * 2^-24 * w in single
/// precision against the running sums of the weights w (a draw that rounds
/// to w is drawn again).
std::vector<PaletteEntry> hueloom_pixels(std::span<const LAB> pixels, int count, std::uint64_t seed);

/// The most worker threads the clustering of one calling thread uses beside
/// it, and their number by default.
inline constexpr unsigned max_palette_workers = 5;

/// Sets how many worker threads (0 to max_palette_workers; more counts as
/// the most) the calling thread's clustering uses beside the calling
/// thread itself, from its next palette on: a program that computes many
/// palettes at once on many threads gives each its share of the
/// processors. The work is divided the same whatever the number, so a
/// seeded palette is the same bits with any.
void set_palette_workers(unsigned count);

/// One assignment step on five worker threads: list c holds, in pixel
/// order, the pixels whose nearest centroid is c (ties to the lower index).
/// `centroids` must hold `count` colors.
std::vector<std::vector<LAB>> find_clusters(std::span<const LAB> pixels, std::span<const LAB> centroids, int count);

}  // namespace hueloom
