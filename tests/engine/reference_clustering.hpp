// The clustering written the plain way: LAB::nearest over all centroids for
// every seeding weight, member lists per iteration, sums in member order.
// The engine's fast paths must give exactly its results.
#pragma once

#include <algorithm>
#include <vector>

#include "clustering.hpp"

namespace hueloom::testing {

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
    for (const LAB& p : pixels) members[p.nearest(centroids).index].push_back(p);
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

}  // namespace hueloom::testing
