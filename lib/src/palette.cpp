// k-means clustering of a pixel list: k-means++ seeding, then assignment
// and update iterations until no centroid moves.
//
// The assignment runs on five workers started once per call; they find the
// nearest centroid of every pixel with the vectorized search, piece by
// piece of the workers' ranges, and list the members by index; the sums
// then run over the members in pixel order, so the results are those of the
// plain algorithm bit for bit.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include "clustering.hpp"
#include "nearest_batch.hpp"
#include "worker_pool.hpp"

namespace hueloom {

namespace {

constexpr int worker_count = 5;
constexpr float movement_threshold = 0.0001f;

using MemberLists = std::vector<std::vector<LAB>>;

std::mt19937_64& thread_generator() {
  thread_local std::mt19937_64 generator{[] {
    std::random_device entropy;
    std::seed_seq seed{entropy(), entropy(), entropy(), entropy()};
    return std::mt19937_64(seed);
  }()};
  return generator;
}

/// The pixel range [begin, end) of worker w: ceil(n / 5) pixels each.
std::pair<std::size_t, std::size_t> worker_range(std::size_t n, std::size_t w) {
  const std::size_t range = (n + worker_count - 1) / worker_count;
  return {std::min(n, w * range), std::min(n, (w + 1) * range)};
}

// Each worker's range is cut into pieces that any free worker takes next,
// so that five workers keep every core busy to the end even where there are
// fewer cores than workers. What is computed for a pixel does not depend on
// which worker computes it, and the pieces in order are the workers' ranges
// in order.
constexpr std::size_t pieces_per_worker = 8;
constexpr std::size_t piece_count = worker_count * pieces_per_worker;

/// Piece p: part p % 8 of the range of worker p / 8.
std::pair<std::size_t, std::size_t> piece_range(std::size_t n, std::size_t p) {
  const auto [begin, end] = worker_range(n, p / pieces_per_worker);
  const std::size_t part = (end - begin + pieces_per_worker - 1) / pieces_per_worker;
  const std::size_t i = p % pieces_per_worker;
  return {std::min(end, begin + i * part), std::min(end, begin + (i + 1) * part)};
}

/// Runs task(i) for every i < count on the workers, each taking the next i
/// as soon as it is free.
void run_tasks(detail::WorkerPool& workers, std::size_t count, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  workers.run([&](int) {
    for (std::size_t i = next++; i < count; i = next++) task(i);
  });
}

/// k-means++ seeding. Each pixel keeps the difference to its nearest
/// centroid so far; a new centroid can only lower it, so each round
/// measures the newest centroid alone (on the workers, vectorized). The
/// minimum is the one that LAB::nearest over all centroids gives, compared
/// in the same way.
class Seeding {
public:
  Seeding(const detail::PixelTable& table, detail::WorkerPool& workers, LAB first)
      : table_(table), workers_(workers), nearest_(table.pixels().size()), latest_(nearest_.size()),
        sums_(nearest_.size()) {
    centroids_.push_back(first);
    measure(first, nearest_.data());
  }

  const std::vector<LAB>& centroids() const { return centroids_; }

  /// Draws the next centroid with probability proportional to the squared
  /// difference; false when every pixel already is a centroid color.
  bool add_next(const detail::Draws& draws) {
    // Running sums s(i) for i = 0 .. n-2, then the total W.
    const std::size_t n = nearest_.size();
    float total = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
      total += nearest_[i] * nearest_[i];
      sums_[i] = total;
    }
    if (total == 0.0f) return false;
    // Only non-finite pixels give a weight total that is not finite; no
    // draw could ever fall below it.
    if (!std::isfinite(total)) throw NanEncountered();

    // The first i with x < s(i), or the last pixel when there is none. The
    // sums never decrease, so this is the first sum greater than x.
    const float x = detail::draw_below(total, draws.below);
    const auto first = std::upper_bound(sums_.begin(), sums_.end() - 1, x);
    const LAB next = table_.pixels()[static_cast<std::size_t>(first - sums_.begin())];
    centroids_.push_back(next);

    measure(next, latest_.data());
    for (std::size_t i = 0; i < n; ++i) {
      const float d = latest_[i];
      if (d < nearest_[i]) {
        nearest_[i] = d;
      } else if (!(d >= nearest_[i])) {
        throw NanEncountered();
      }
    }
    return true;
  }

private:
  void measure(const LAB& color, float* out) {
    // The color's columns are made once; every piece reads them.
    detail::CentroidTable one;
    one.assign(std::span(&color, 1));
    run_tasks(workers_, piece_count, [&](std::size_t p) {
      const auto [begin, end] = piece_range(nearest_.size(), p);
      detail::distances(table_, one, begin, end, out);
    });
  }

  const detail::PixelTable& table_;
  detail::WorkerPool& workers_;
  std::vector<LAB> centroids_;
  std::vector<float> nearest_;
  std::vector<float> latest_;
  std::vector<float> sums_;
};

/// The result when seeding ran out of distinct colors: each centroid with
/// the share of pixels nearest to it, counted as 1/n per pixel.
std::vector<PaletteEntry> early_finish(std::span<const LAB> pixels, std::span<const LAB> centroids) {
  std::vector<PaletteEntry> palette;
  for (const LAB& c : centroids) palette.push_back(PaletteEntry{c, 0.0f});
  const float q = 1.0f / static_cast<float>(pixels.size());
  for (const LAB& pixel : pixels) palette[pixel.nearest(centroids).index].dominance += q;
  return palette;
}

/// Per-cluster sums of one iteration, accumulated in pixel order.
struct ClusterSums {
  double l = 0, a = 0, b = 0;
  float members = 0.0f;
};

/// Moves each centroid to the mean of its members; returns whether any of
/// them moved by more than the threshold. A cluster without members keeps
/// its centroid.
bool update_centroids(std::vector<LAB>& centroids, const std::vector<ClusterSums>& sums) {
  bool moved = false;
  for (std::size_t c = 0; c < centroids.size(); ++c) {
    const ClusterSums& s = sums[c];
    if (s.members == 0.0f) continue;
    const LAB mean{static_cast<float>(s.l / s.members), static_cast<float>(s.a / s.members),
                   static_cast<float>(s.b / s.members)};
    if (centroids[c].delta_e(mean) > movement_threshold) moved = true;
    centroids[c] = mean;
  }
  return moved;
}

/// One iteration's assignment: the nearest centroid of every pixel, piece
/// by piece, and each piece's pixels listed per cluster in pixel order. The
/// lists of the pieces one after another are the member lists of the plain
/// algorithm, as pixel indices.
class Assignment {
public:
  Assignment(const detail::PixelTable& table, std::size_t clusters)
      : table_(table), index_(table.pixels().size()), members_(piece_count) {
    for (auto& lists : members_) lists.resize(clusters);
  }

  /// Assigns the pixels of piece p to `centroids`.
  void assign(std::size_t p, const detail::CentroidTable& centroids) {
    const auto [begin, end] = piece_range(index_.size(), p);
    detail::nearest_indices(table_, centroids, begin, end, index_.data());
    auto& lists = members_[p];
    for (auto& list : lists) list.clear();
    for (std::size_t j = begin; j < end; ++j) lists[index_[j]].push_back(static_cast<std::uint32_t>(j));
  }

  /// The sums of cluster c, over its members in pixel order, in double
  /// precision: a float sum stops adding small values exactly once it
  /// passes 2^23, and the mean of many equal pixels would then not be their
  /// color.
  void sum(std::size_t c, std::vector<ClusterSums>& sums) const {
    const std::span<const LAB> pixels = table_.pixels();
    double l = 0, a = 0, b = 0;
    float m = 0.0f;
    for (const auto& lists : members_) {
      for (std::uint32_t j : lists[c]) {
        l += pixels[j].l;
        a += pixels[j].a;
        b += pixels[j].b;
        m += 1.0f;
      }
    }
    sums[c] = ClusterSums{l, a, b, m};
  }

private:
  const detail::PixelTable& table_;
  std::vector<std::uint8_t> index_;
  std::vector<std::vector<std::vector<std::uint32_t>>> members_;  // [piece][cluster]
};

}  // namespace

namespace detail {

float draw_below(float w, const std::function<float(float)>& draw) {
  for (;;) {
    const float x = draw(w);
    if (x < w) return x;
  }
}

Draws thread_draws() {
  return Draws{
      [](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(thread_generator()); },
      // libstdc++'s uniform_real_distribution<float> can round up to its
      // upper bound; draw_below discards such a draw.
      [](float w) { return std::uniform_real_distribution<float>(0.0f, w)(thread_generator()); },
  };
}

Clustering cluster(std::span<const LAB> pixels, std::uint8_t count, const Draws& draws, int iteration_limit) {
  Clustering result;
  if (pixels.empty() || count == 0) return result;

  // 1. Seeding: a uniformly drawn first centroid, then k-means++.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const PixelTable table(pixels);
  WorkerPool workers(worker_count);
  Seeding seeding(table, workers, pixels[draws.index(pixels.size())]);
  while (seeding.centroids().size() < count) {
    if (!seeding.add_next(draws)) {
      result.palette = early_finish(pixels, seeding.centroids());
      return result;
    }
  }
  std::vector<LAB> centroids = seeding.centroids();
  const Clock::time_point seeded = Clock::now();
  result.seeding_time = seeded - start;

  // 2. Iterations: assign every pixel on the workers, then move every
  //    centroid to the mean of its members.
  CentroidTable centroid_table;
  Assignment assignment(table, count);
  std::vector<ClusterSums> sums(count);
  const std::function<void(std::size_t)> assign = [&](std::size_t p) { assignment.assign(p, centroid_table); };
  const std::function<void(std::size_t)> sum = [&](std::size_t c) { assignment.sum(c, sums); };
  bool moved = true;
  while (moved && result.iterations < iteration_limit) {
    ++result.iterations;
    centroid_table.assign(centroids);
    run_tasks(workers, piece_count, assign);
    run_tasks(workers, count, sum);
    moved = update_centroids(centroids, sums);
  }

  result.iteration_time = Clock::now() - seeded;

  // 3. The palette: each centroid with its share of the last assignment.
  const float n = static_cast<float>(pixels.size());
  for (std::size_t c = 0; c < centroids.size(); ++c) {
    result.palette.push_back(PaletteEntry{centroids[c], sums[c].members / n});
  }
  return result;
}

}  // namespace detail

std::vector<PaletteEntry> hueloom_pixels(std::span<const LAB> pixels, std::uint8_t count) {
  return detail::cluster(pixels, count, detail::thread_draws()).palette;
}

std::vector<std::vector<LAB>> find_clusters(std::span<const LAB> pixels, std::span<const LAB> centroids,
                                            std::uint8_t count) {
  HUELOOM_ASSERT(centroids.size() == count);
  const detail::PixelTable table(pixels);
  detail::CentroidTable centroid_table;
  centroid_table.assign(centroids);
  std::vector<std::uint8_t> index(pixels.size());
  detail::WorkerPool workers(worker_count);
  workers.run([&](int w) {
    const auto [begin, end] = worker_range(pixels.size(), static_cast<std::size_t>(w));
    detail::nearest_indices(table, centroid_table, begin, end, index.data());
  });

  // The ranges ascend with the worker number, so each list is in pixel order.
  MemberLists members(count);
  for (std::size_t j = 0; j < pixels.size(); ++j) members[index[j]].push_back(pixels[j]);
  return members;
}

}  // namespace hueloom
