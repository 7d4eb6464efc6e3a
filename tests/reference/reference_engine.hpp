// The clustering written the plain way: LAB::nearest over all centroids for
// every seeding weight, five threads started in every iteration that build
// member lists, sums in member order. The engine's fast paths must give
// exactly its results, and the benchmarks measure against it.
#pragma once

#include <algorithm>
#include <thread>
#include <vector>

#include "lib/clustering.hpp"

namespace hueloom::reference {

inline detail::Clustering reference_cluster(std::span<const LAB> pixels, std::uint8_t k, const detail::Draws& draws) {
  detail::Clustering result;
  const std::size_t n = pixels.size();
  std::vector<LAB> centroids{pixels[draws.index(n)]};
  while (centroids.size() < k) {
    std::vector<float> sums;
    float total = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const float d = pixels[i].nearest(centroids).difference;
      total += d * d;
      if (i + 1 < n) sums.push_back(total);
    }
    if (total == 0) {
      for (const LAB& c : centroids) result.palette.push_back({c, 0});
      for (const LAB& p : pixels) result.palette[p.nearest(centroids).index].dominance += 1.0f / static_cast<float>(n);
      return result;
    }
    const float x = detail::draw_below(total, draws.below);
    std::size_t chosen = n - 1;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (x < sums[i]) {
        chosen = i;
        break;
      }
    }
    centroids.push_back(pixels[chosen]);
  }

  std::vector<std::vector<LAB>> members;
  bool moved = true;
  while (moved && result.iterations < detail::max_iterations) {
    ++result.iterations;
    members.assign(k, {});
    std::vector<std::vector<LAB>> worker_lists[5];
    std::vector<std::thread> workers;
    const std::size_t range = (n + 4) / 5;
    for (std::size_t w = 0; w < 5; ++w) {
      workers.emplace_back([&, w] {
        worker_lists[w].assign(k, {});
        for (std::size_t j = std::min(n, w * range); j < std::min(n, (w + 1) * range); ++j) {
          worker_lists[w][pixels[j].nearest(centroids).index].push_back(pixels[j]);
        }
      });
    }
    for (std::size_t w = 0; w < 5; ++w) {
      workers[w].join();
      for (std::size_t c = 0; c < k; ++c) {
        members[c].insert(members[c].end(), worker_lists[w][c].begin(), worker_lists[w][c].end());
      }
    }
    moved = false;
    for (std::size_t c = 0; c < k; ++c) {
      if (members[c].empty()) continue;
      double l = 0, a = 0, b = 0;
      float m = 0;
      for (const LAB& p : members[c]) {
        l += p.l;
        a += p.a;
        b += p.b;
        m += 1;
      }
      const LAB mean{static_cast<float>(l / m), static_cast<float>(a / m), static_cast<float>(b / m)};
      if (centroids[c].delta_e(mean) > 0.0001f) moved = true;
      centroids[c] = mean;
    }
  }
  for (std::size_t c = 0; c < k; ++c) {
    result.palette.push_back({centroids[c], static_cast<float>(members[c].size()) / static_cast<float>(n)});
  }
  return result;
}

}  // namespace hueloom::reference
