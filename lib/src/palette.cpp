// k-means clustering of a pixel list: k-means++ seeding, then assignment
// and update iterations until no centroid moves.
#include <algorithm>
#include <cmath>
#include <exception>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include "clustering.hpp"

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

/// Squared difference from each pixel to its nearest centroid.
std::vector<float> seeding_weights(std::span<const LAB> pixels, std::span<const LAB> centroids) {
  std::vector<float> weights(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const float d = pixels[i].nearest(centroids).difference;
    weights[i] = d * d;
  }
  return weights;
}

/// Picks the next centroid with probability proportional to its weight;
/// returns false when every weight is 0.
bool seed_next(std::span<const LAB> pixels, std::vector<LAB>& centroids, const detail::Draws& draws) {
  const std::vector<float> weights = seeding_weights(pixels, centroids);

  // Running sums s(i) for i = 0 .. n-2, then the total W.
  const std::size_t n = pixels.size();
  std::vector<float> sums(n - 1);
  float total = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    total += weights[i];
    if (i + 1 < n) sums[i] = total;
  }
  if (total == 0.0f) return false;
  // Only non-finite pixels give a weight total that is not finite; no draw
  // could ever fall below it.
  if (!std::isfinite(total)) throw NanEncountered();

  // The first i with x < s(i), or the last pixel when there is none. The
  // sums never decrease, so this is the first sum greater than x.
  const float x = detail::draw_below(total, draws.below);
  const auto first = std::upper_bound(sums.begin(), sums.end(), x);
  centroids.push_back(pixels[static_cast<std::size_t>(first - sums.begin())]);
  return true;
}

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
bool update_centroids(std::vector<LAB>& centroids, const MemberLists& members) {
  bool moved = false;
  for (std::size_t c = 0; c < centroids.size(); ++c) {
    if (members[c].empty()) continue;
    // The sums are kept in double precision: a float sum stops adding
    // small values exactly once it passes 2^23, and the mean of many equal
    // pixels would then not be their color.
    double l = 0, a = 0, b = 0;
    float m = 0.0f;
    for (const LAB& p : members[c]) {
      l += p.l;
      a += p.a;
      b += p.b;
      m += 1.0f;
    }
    const LAB mean{static_cast<float>(l / m), static_cast<float>(a / m), static_cast<float>(b / m)};
    if (centroids[c].delta_e(mean) > movement_threshold) moved = true;
    centroids[c] = mean;
  }
  return moved;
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

  // Seeding: a uniformly drawn first centroid, then k-means++.
  std::vector<LAB> centroids{pixels[draws.index(pixels.size())]};
  while (centroids.size() < count) {
    if (!seed_next(pixels, centroids, draws)) {
      result.palette = early_finish(pixels, centroids);
      return result;
    }
  }

  // Iterations: assign, then move every centroid to its members' mean.
  MemberLists members;
  bool moved = true;
  while (moved && result.iterations < iteration_limit) {
    ++result.iterations;
    members = find_clusters(pixels, centroids, count);
    moved = update_centroids(centroids, members);
  }

  const float n = static_cast<float>(pixels.size());
  for (std::size_t c = 0; c < centroids.size(); ++c) {
    result.palette.push_back(PaletteEntry{centroids[c], static_cast<float>(members[c].size()) / n});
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
  const std::size_t n = pixels.size();
  const std::size_t range = (n + worker_count - 1) / worker_count;

  // Each worker assigns its own range of pixels into lists of its own.
  MemberLists worker_lists[worker_count];
  std::exception_ptr worker_errors[worker_count];
  auto work = [&](int w) {
    try {
      MemberLists lists(count);
      const std::size_t begin = std::min(n, w * range);
      const std::size_t end = std::min(n, (w + 1) * range);
      for (std::size_t j = begin; j < end; ++j) lists[pixels[j].nearest(centroids).index].push_back(pixels[j]);
      worker_lists[w] = std::move(lists);
    } catch (...) {
      worker_errors[w] = std::current_exception();
    }
  };

  std::vector<std::thread> workers;
  workers.reserve(worker_count);
  try {
    for (int w = 0; w < worker_count; ++w) workers.emplace_back(work, w);
  } catch (const std::system_error& e) {
    for (std::thread& t : workers) t.join();
    throw std::runtime_error(std::string("failed to spawn scoped thread: ") + e.what());
  }

  // Join in worker order; the ranges ascend, so each list stays in pixel order.
  MemberLists members(count);
  for (int w = 0; w < worker_count; ++w) workers[w].join();
  for (int w = 0; w < worker_count; ++w) {
    if (worker_errors[w]) std::rethrow_exception(worker_errors[w]);
    for (std::size_t c = 0; c < count; ++c) {
      members[c].insert(members[c].end(), worker_lists[w][c].begin(), worker_lists[w][c].end());
    }
  }
  return members;
}

}  // namespace hueloom
