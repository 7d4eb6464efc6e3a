// k-means clustering of a pixel list: k-means++ seeding, then assignment
// and update iterations until no centroid moves.
//
// The assignment runs on five workers, started once per calling thread; they find the
// nearest centroid of every pixel with the vectorized search, piece by
// piece of the workers' ranges. Where every sum of the pixels is exact in
// double precision, the cluster sums follow the pixels that change cluster
// (cluster_sums.hpp); otherwise they run over each cluster's members in
// pixel order. Either way the results are those of the plain algorithm bit
// for bit.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "color/assert.hpp"
#include "color/nearest_batch.hpp"
#include "lib/cluster_sums.hpp"
#include "lib/clustering.hpp"
#include "lib/pieces.hpp"
#include "lib/worker_pool.hpp"

namespace hueloom {

namespace {

using detail::ClusterSums;
using detail::piece_count;
using detail::piece_range;
using detail::worker_count;
using detail::worker_range;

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

/// sums[i] = d[0]² + ... + d[i]², added one after another; returns the
/// total. (Apart from the caller, so that the total stays in a register.)
[[gnu::noinline]] float running_sums(const float* d, std::size_t n, float* sums) {
  float total = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    total += d[i] * d[i];
    sums[i] = total;
  }
  return total;
}

/// Memory for 2·n floats that the seeding uses and then the incremental
/// sums, which a fresh process pays for page by page: it is allocated once
/// and handed over.
using Scratch = std::unique_ptr<float[]>;

/// k-means++ seeding. Each pixel keeps the difference to its nearest
/// centroid so far; a new centroid can only lower it, so each round
/// measures the newest centroid alone (on the workers, vectorized, and
/// exactly only where it may be nearer). The minimum is the one that
/// LAB::nearest over all centroids gives, compared in the same way.
class Seeding {
public:
  /// Draws the first centroid uniformly. In one batch, each piece of
  /// `table` gets its columns filled, the exactness of its sums gathered
  /// and its pixels' differences to the first centroid measured.
  Seeding(detail::PixelTable& table, detail::WorkerPool& workers, const detail::Draws& draws)
      : table_(table),
        workers_(workers),
        n_(table.pixels().size()),
        scratch_(std::make_unique_for_overwrite<float[]>(2 * n_)),
        nearest_(scratch_.get()),
        sums_(scratch_.get() + n_) {
    const std::span<const LAB> pixels = table.pixels();
    const LAB first = pixels[draws.index(n_)];
    centroids_.push_back(first);
    detail::CentroidTable first_table;
    first_table.assign(std::span(&first, 1));
    std::vector<detail::SumExactness> exactness_of_piece(piece_count);
    workers_.run(piece_count, [&](std::size_t p) {
      const auto [begin, end] = piece_range(n_, p);
      table.fill(begin, end);
      exactness_of_piece[p].add(pixels.subspan(begin, end - begin));
      detail::distances(table, first_table, begin, end, nearest_);
    });
    for (const detail::SumExactness& e : exactness_of_piece) exactness_.merge(e);
  }

  const std::vector<LAB>& centroids() const { return centroids_; }

  /// Whether every sum of the pixels is exact in double precision.
  bool exact_sums() const { return exactness_.exact(); }

  /// The memory of the seeding, for the incremental sums; the seeding is
  /// over once it has been taken.
  Scratch take_scratch() && { return std::move(scratch_); }

  /// Draws the next centroid with probability proportional to the squared
  /// difference; false when every pixel already is a centroid color.
  bool add_next(const detail::Draws& draws) {
    const std::size_t n = n_;
    const float total = running_sums(nearest_, n, sums_);
    if (total == 0.0f) return false;
    // Only non-finite pixels give a weight total that is not finite; no
    // draw could ever fall below it.
    if (!std::isfinite(total)) throw NanEncountered();

    // The first i with x < s(i), or the last pixel when there is none. The
    // sums never decrease, so this is the first sum greater than x.
    const float x = detail::draw_below(total, draws.below);
    const float* first = std::upper_bound(sums_, sums_ + n - 1, x);
    const LAB next = table_.pixels()[static_cast<std::size_t>(first - sums_)];
    centroids_.push_back(next);

    detail::CentroidTable one;
    one.assign(std::span(&next, 1));
    workers_.run(piece_count, [&](std::size_t p) {
      const auto [begin, end] = piece_range(n_, p);
      detail::lower_to(table_, one, begin, end, nearest_);
    });
    return true;
  }

private:
  const detail::PixelTable& table_;
  detail::WorkerPool& workers_;
  std::vector<LAB> centroids_;
  detail::SumExactness exactness_;
  std::size_t n_;
  Scratch scratch_;
  // nearest_ holds the first centroid's differences once the seeding has
  // started; sums_ is written by each round before it is read. Both point
  // into scratch_.
  float* nearest_;
  float* sums_;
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
/// by piece, and copies of each piece's pixels grouped by cluster in pixel
/// order, so that the sums read them one after another. The groups of the
/// pieces one after another are the member lists of the plain algorithm.
/// A piece whose pixels all keep their cluster keeps its groups. Nothing is
/// allocated per iteration.
class Assignment {
public:
  Assignment(const detail::PixelTable& table, std::size_t clusters)
      : table_(table),
        clusters_(clusters),
        n_(table.pixels().size()),
        index_(std::make_unique_for_overwrite<std::uint8_t[]>(n_)),
        latest_(std::make_unique_for_overwrite<std::uint8_t[]>(n_)),
        members_(std::make_unique_for_overwrite<LAB[]>(n_)),
        groups_(piece_count) {
    for (Groups& g : groups_) g.start.resize(clusters * quarters), g.count.resize(clusters * quarters);
  }

  /// Assigns the pixels of piece p to `centroids` and groups them.
  void assign(std::size_t p, const detail::CentroidTable& centroids) {
    const auto [begin, end] = piece_range(n_, p);
    detail::nearest_indices(table_, centroids, begin, end, latest_.get());
    Groups& g = groups_[p];
    if (g.grouped && std::equal(latest_.get() + begin, latest_.get() + end, index_.get() + begin)) return;
    std::copy(latest_.get() + begin, latest_.get() + end, index_.get() + begin);
    group(begin, end, g);
    g.grouped = true;
  }

  /// The sums of cluster c, over its members in pixel order, in double
  /// precision: a float sum stops adding small values exactly once it
  /// passes 2^23, and the mean of many equal pixels would then not be their
  /// color.
  ClusterSums sum(std::size_t c) const {
    double l = 0, a = 0, b = 0;
    std::size_t m = 0;
    for (const Groups& g : groups_) {
      for (std::size_t q = 0; q < quarters; ++q) {
        const std::size_t first = g.start[q * clusters_ + c], last = first + g.count[q * clusters_ + c];
        m += last - first;
        for (std::size_t i = first; i != last; ++i) {
          l += members_[i].l;
          a += members_[i].a;
          b += members_[i].b;
        }
      }
    }
    constexpr std::size_t float_count_limit = std::size_t{1} << 24;
    return ClusterSums{l, a, b, static_cast<float>(std::min(m, float_count_limit))};
  }

private:
  // Each piece is grouped as four quarters side by side, so that the
  // counters of four pixels are updated at once instead of one after
  // another; a cluster's members of quarter 0, then 1, 2 and 3 are still
  // in pixel order.
  static constexpr std::size_t quarters = 4;

  /// Where the members of each cluster and quarter of one piece stand in
  /// members_: [quarter][cluster].
  struct Groups {
    std::vector<std::uint32_t> start, count;
    bool grouped = false;  // by an earlier assignment, which index_ holds
  };

  /// A stable counting sort of the pixels [begin, end) by cluster into
  /// [begin, end) of the copies.
  void group(std::size_t begin, std::size_t end, Groups& g) {
    const std::size_t k = clusters_;
    const std::size_t length = (end - begin) / quarters;
    std::size_t from[quarters + 1];
    for (std::size_t q = 0; q <= quarters; ++q) from[q] = begin + q * length;
    from[quarters] = end;

    std::uint32_t* count = g.count.data();
    std::fill(g.count.begin(), g.count.end(), 0u);
    for (std::size_t i = 0; i < length; ++i) {
      for (std::size_t q = 0; q < quarters; ++q) ++count[q * k + index_[from[q] + i]];
    }
    for (std::size_t j = from[quarters - 1] + length; j < end; ++j) ++count[(quarters - 1) * k + index_[j]];

    std::uint32_t at = static_cast<std::uint32_t>(begin);
    for (std::size_t c = 0; c < k; ++c) {
      for (std::size_t q = 0; q < quarters; ++q) {
        g.start[q * k + c] = at;
        at += count[q * k + c];
      }
    }
    std::array<std::uint32_t, quarters * 256> next;
    std::copy(g.start.begin(), g.start.end(), next.begin());
    const LAB* const pixels = table_.pixels().data();
    auto place = [&](std::size_t q, std::size_t j) { members_[next[q * k + index_[j]]++] = pixels[j]; };
    for (std::size_t i = 0; i < length; ++i) {
      for (std::size_t q = 0; q < quarters; ++q) place(q, from[q] + i);
    }
    for (std::size_t j = from[quarters - 1] + length; j < end; ++j) place(quarters - 1, j);
  }

  const detail::PixelTable& table_;
  std::size_t clusters_;
  std::size_t n_;
  // Each piece's part is written by the worker that assigns it before it
  // is read.
  std::unique_ptr<std::uint8_t[]> index_;   // the clusters that the groups hold
  std::unique_ptr<std::uint8_t[]> latest_;  // the clusters of this assignment
  std::unique_ptr<LAB[]> members_;          // the pixels grouped by cluster within each piece
  std::vector<Groups> groups_;              // per piece, each in its own allocation
};

/// The end of the iterations: the sums of the last assignment and how many
/// iterations ran.
struct Iterations {
  std::vector<ClusterSums> sums;
  int count = 0;
};

/// Iterations from `centroids` until none of them moves or `limit`
/// iterations have run: `assign_and_sum` assigns every pixel to the
/// centroids of `centroid_table` and returns the cluster sums, then every
/// centroid moves to the mean of its members.
template <class AssignAndSum>
Iterations iterate(std::vector<LAB>& centroids, int limit, detail::CentroidTable& centroid_table,
                   const AssignAndSum& assign_and_sum) {
  Iterations done;
  bool moved = true;
  while (moved && done.count < limit) {
    ++done.count;
    centroid_table.assign(centroids);
    done.sums = assign_and_sum();
    moved = update_centroids(centroids, done.sums);
  }
  return done;
}

/// The iterations for pixel lists whose sums are exact: the sums follow the
/// pixels that change cluster, in the memory `scratch` of the seeding.
Iterations iterate_incremental(const detail::PixelTable& table, detail::WorkerPool& workers,
                               std::vector<LAB>& centroids, int limit, Scratch scratch) {
  const std::size_t n = table.pixels().size();
  detail::CentroidTable centroid_table;
  detail::IncrementalSums incremental(table, centroids.size(), piece_count, std::move(scratch));
  const std::function<void(std::size_t)> assign = [&](std::size_t p) {
    const auto [begin, end] = piece_range(n, p);
    incremental.assign(p, begin, end, centroid_table);
  };
  return iterate(centroids, limit, centroid_table, [&]() -> const std::vector<ClusterSums>& {
    incremental.prepare(centroid_table.centroids());
    workers.run(piece_count, assign);
    return incremental.collect();
  });
}

/// The iterations for other pixel lists: each iteration groups the members
/// of every cluster and sums them in pixel order.
Iterations iterate_grouped(const detail::PixelTable& table, detail::WorkerPool& workers, std::vector<LAB>& centroids,
                           int limit) {
  const std::size_t count = centroids.size();
  detail::CentroidTable centroid_table;
  Assignment assignment(table, count);
  std::vector<ClusterSums> ordered(count);
  // Clusters are summed largest first (by the last iteration's sizes), so
  // that the longest sum starts at once.
  std::vector<std::uint8_t> by_size(count);
  std::iota(by_size.begin(), by_size.end(), std::uint8_t{0});
  // Two batches per iteration: the pieces, then the sums.
  const std::function<void(std::size_t)> assign = [&](std::size_t p) { assignment.assign(p, centroid_table); };
  const std::function<void(std::size_t)> sum = [&](std::size_t i) {
    const std::uint8_t c = by_size[i];
    ordered[c] = assignment.sum(c);
  };
  return iterate(centroids, limit, centroid_table, [&]() -> const std::vector<ClusterSums>& {
    workers.run(piece_count, assign);
    workers.run(count, sum);
    std::stable_sort(by_size.begin(), by_size.end(),
                     [&](std::uint8_t x, std::uint8_t y) { return ordered[x].members > ordered[y].members; });
    return ordered;
  });
}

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
  WorkerPool& workers = calling_thread_pool();
  PixelTable table(pixels, false);
  Seeding seeding(table, workers, draws);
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
  //    centroid to the mean of its members. The incremental sums take the
  //    seeding's memory over.
  result.exact_sums = seeding.exact_sums();
  const Iterations done = result.exact_sums ? iterate_incremental(table, workers, centroids, iteration_limit,
                                                                  std::move(seeding).take_scratch())
                                            : iterate_grouped(table, workers, centroids, iteration_limit);
  result.iterations = done.count;
  result.iteration_time = Clock::now() - seeded;

  // 3. The palette: each centroid with its share of the last assignment.
  const float n = static_cast<float>(pixels.size());
  for (std::size_t c = 0; c < centroids.size(); ++c) {
    result.palette.push_back(PaletteEntry{centroids[c], done.sums[c].members / n});
  }
  return result;
}

}  // namespace detail

namespace {

/// `count` as the engine takes it, or std::invalid_argument.
std::uint8_t checked_count(int count) {
  if (count < 0 || count > max_count) {
    throw std::invalid_argument("count must be a number from 0 to 255, not " + std::to_string(count));
  }
  return static_cast<std::uint8_t>(count);
}

}  // namespace

std::vector<PaletteEntry> hueloom_pixels(std::span<const LAB> pixels, int count) {
  return detail::cluster(pixels, checked_count(count), detail::thread_draws()).palette;
}

std::vector<PaletteEntry> hueloom_pixels(std::span<const LAB> pixels, int count, std::uint64_t seed) {
  return detail::cluster(pixels, checked_count(count), detail::seeded_draws(seed)).palette;
}

void set_palette_workers(unsigned count) {
  static_assert(max_palette_workers == detail::worker_count);
  detail::set_calling_thread_workers(static_cast<int>(std::min(count, max_palette_workers)));
}

std::vector<std::vector<LAB>> find_clusters(std::span<const LAB> pixels, std::span<const LAB> centroids, int count) {
  HUELOOM_ASSERT(centroids.size() == static_cast<std::size_t>(checked_count(count)));
  const detail::PixelTable table(pixels);
  detail::CentroidTable centroid_table;
  centroid_table.assign(centroids);
  std::vector<std::uint8_t> index(pixels.size());
  detail::WorkerPool& workers = detail::calling_thread_pool();
  workers.run(worker_count, [&](std::size_t w) {
    const auto [begin, end] = worker_range(pixels.size(), w);
    detail::nearest_indices(table, centroid_table, begin, end, index.data());
  });

  // The ranges ascend with the worker number, so each list is in pixel order.
  MemberLists members(count);
  for (std::size_t j = 0; j < pixels.size(); ++j) members[index[j]].push_back(pixels[j]);
  return members;
}

}  // namespace hueloom
