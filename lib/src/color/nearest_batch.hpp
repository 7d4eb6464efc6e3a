// The nearest-centroid search for many pixels at once, vectorized with the
// widest instruction set the CPU offers (on x86-64; elsewhere the scalar
// code does it all) and bit for bit equal to LAB::nearest for every pixel.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "color/nearest_columns.hpp"
#include "hueloom/color.hpp"
#include "hueloom/internal/cpu_features.hpp"

namespace hueloom::detail {

/// The pixel columns of a pixel list, computed once per clustering.
class PixelTable {
public:
  /// The columns of `pixels`, computed at once, or, when `fill_now` is
  /// false, left for fill() to compute range by range (on several threads;
  /// the memory is not written before).
  explicit PixelTable(std::span<const LAB> pixels, bool fill_now = true);
  /// Computes the columns of pixels [begin, end), vectorized with `isa`.
  void fill(std::size_t begin, std::size_t end, Isa isa = best_isa());
  PixelColumns columns() const;
  std::span<const LAB> pixels() const { return pixels_; }
  /// Whether every component is below 2^30 in magnitude, so that the
  /// search may screen (see nearest_kernel.hpp).
  bool bounded() const { return bounded_.load(std::memory_order_relaxed); }

private:
  static constexpr std::size_t column_count = 3;
  float* column(std::size_t c) const { return storage_.get() + c * pixels_.size(); }

  std::span<const LAB> pixels_;
  std::unique_ptr<float[]> storage_;  // chroma, 1/SC², 1/SH², n each
  std::atomic<bool> bounded_{true};
};

/// The centroid columns, recomputed whenever the centroids change.
class CentroidTable {
public:
  void assign(std::span<const LAB> centroids);
  CentroidColumns columns() const;
  std::span<const LAB> centroids() const { return centroids_; }
  bool bounded() const { return bounded_; }

private:
  std::vector<LAB> centroids_;
  std::vector<float> l_, a_, b_, chroma_;
  bool bounded_ = true;
};

/// index[j] = LAB::nearest(pixels[j], centroids).index for j in [begin, end).
/// At most 256 centroids. Throws NanEncountered when a difference cannot be
/// ordered. With `bounds`, index[j] already holds the nearest centroid of
/// pixel j before the centroids moved by the drift since its expiry was
/// set, and pixels that keep it may be left as they are (see
/// nearest_kernel.hpp); expiries start at never_skip.
void nearest_indices(const PixelTable& pixels, const CentroidTable& centroids, std::size_t begin, std::size_t end,
                     std::uint8_t* index, Isa isa = best_isa(), const SearchBounds* bounds = nullptr);

/// How far the centroids have drifted, per cluster c: the sum over their
/// moves of δ_c + the largest δ of the other clusters, each δ a Euclidean
/// move, rounded up (see nearest_kernel.hpp); infinite once a move is not a
/// number.
class CentroidDrift {
public:
  // The float tables have room for 16 entries at least, which the search
  // may read as one vector.
  explicit CentroidDrift(std::size_t clusters)
      : drift_(clusters), move_(clusters), up_(std::max<std::size_t>(clusters, 16)), down_(up_.size()) {}
  /// Adds the move of every centroid from `before` to `after`.
  void add_move(std::span<const LAB> before, std::span<const LAB> after);
  /// Bounds over `expiry` with the drifts so far.
  SearchBounds bounds(float* expiry, bool skip) const { return SearchBounds{expiry, up_.data(), down_.data(), skip}; }

private:
  std::vector<double> drift_;
  std::vector<double> move_;      // of each centroid in the last move
  std::vector<float> up_, down_;  // drift_ rounded up and down to float
};

/// out[j] = pixels[j].delta_e(color) for j in [begin, end), where `color` holds
/// exactly one color.
void distances(const PixelTable& pixels, const CentroidTable& color, std::size_t begin, std::size_t end, float* out,
               Isa isa = best_isa());

/// For j in [begin, end): with d = pixels[j].delta_e(color), nearest[j]
/// becomes d where d < nearest[j]. Throws NanEncountered when a d cannot be
/// ordered against nearest[j]. `color` holds exactly one color.
void lower_to(const PixelTable& pixels, const CentroidTable& color, std::size_t begin, std::size_t end, float* nearest,
              Isa isa = best_isa());

}  // namespace hueloom::detail
