// The per-cluster sums of an iteration, and the exact way of keeping them.
//
// The plain algorithm adds each cluster's members in pixel order, one after
// another, in double precision. When every component of the pixel list is
// a multiple of one power of two, 2^e, and the magnitudes of all of them
// add up to less than 2^(53+e), every sum of any of them is a multiple of
// 2^e below 2^(53+e) and so exactly representable: no addition rounds, and
// the sums come out the same in any order. Then the sums can be kept up to
// date from the pixels that change cluster alone, in any order, with the
// bits the plain order gives. Colors converted from 8-bit RGB always pass
// this test; other lists take the plain order.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "color/nearest_batch.hpp"
#include "hueloom/color.hpp"

namespace hueloom::detail {

/// The sums of one cluster's members in pixel order, and their number as a
/// float incremented once per member (which stops growing at 2^24).
struct ClusterSums {
  double l = 0, a = 0, b = 0;
  float members = 0.0f;
};

/// Whether every sum of any pixels' components is exact in double
/// precision (see above), gathered part by part.
class SumExactness {
public:
  void add(std::span<const LAB> pixels);
  void merge(const SumExactness& other);
  bool exact() const;

private:
  struct Component {
    int lowest_bit = INT_MAX;  // exponent of the lowest set bit of any value
    double magnitude = 0;      // sum of the magnitudes
    bool finite = true;
  };
  std::array<Component, 3> components_;
};

/// The cluster sums kept up to date from the pixels that change cluster,
/// for pixel lists whose sums are exact. Pieces of the pixel list are
/// assigned on any thread; the changes of each piece are added up on their
/// own and then added to the sums.
class IncrementalSums {
public:
  /// `scratch` holds 2·n floats, which the sums take over and overwrite.
  IncrementalSums(const PixelTable& table, std::size_t clusters, std::size_t pieces, std::unique_ptr<float[]> scratch);

  /// Takes the centroids of the next assignment: how far they moved since
  /// the last one lets the search skip pixels that keep their cluster.
  void prepare(std::span<const LAB> centroids);

  /// Assigns pixels [begin, end), piece `piece`, to the prepared
  /// `centroids` and records the changes of the piece.
  void assign(std::size_t piece, std::size_t begin, std::size_t end, const CentroidTable& centroids);

  /// Adds the changes of every piece to the sums and returns them.
  const std::vector<ClusterSums>& collect();

private:
  struct Change {
    double l = 0, a = 0, b = 0;
    std::int64_t members = 0;
  };
  static constexpr std::uint8_t unassigned = 0xff;  // above any cluster index

  const PixelTable& table_;
  std::size_t clusters_;
  std::unique_ptr<float[]> scratch_;  // the memory of index_, latest_ and expiry_
  std::uint8_t* index_;               // each pixel's cluster
  std::uint8_t* latest_;              // this assignment's clusters
  std::vector<Change> changes_;       // [piece][cluster]
  std::vector<Change> totals_;        // [cluster]
  std::vector<ClusterSums> sums_;
  float* expiry_;                            // per pixel, for the search
  std::unique_ptr<std::uint8_t[]> changed_;  // per group of pixels, by the search
  std::vector<LAB> previous_;                // the centroids of the last assignment
  CentroidDrift drift_;                      // of the centroids since the first assignment
  bool assigned_ = false;                    // whether index_ holds a complete assignment
};

}  // namespace hueloom::detail
