// The Catmull-Rom taps of one image axis.
#include "main/intake/resample/resample_filter.hpp"

#include <algorithm>
#include <cmath>

namespace hueloom {

namespace {

/// The cubic with B = 0, C = 1/2, zero from |x| = 2 on.
double catmull_rom(double x) {
  x = std::fabs(x);
  if (x < 1.0) return ((9.0 * x - 15.0) * x * x + 6.0) / 6.0;
  if (x < 2.0) return (((-3.0 * x + 15.0) * x - 24.0) * x + 12.0) / 6.0;
  return 0.0;
}

}  // namespace

AxisFilter axis_filter(std::uint32_t in, std::uint32_t out) {
  const double scale = static_cast<double>(in) / static_cast<double>(out);
  const double stretch = std::max(1.0, scale);  // widens the kernel when shrinking
  const double radius = 2.0 * stretch;
  AxisFilter filter;
  filter.offset.push_back(0);
  for (std::uint32_t i = 0; i < out; ++i) {
    // Sample j's center is at j + 0.5; output i's center maps to `center`.
    const double center = (static_cast<double>(i) + 0.5) * scale;
    const double low = std::max(0.0, std::ceil(center - radius - 0.5));
    const double high = std::min(static_cast<double>(in) - 1.0, std::floor(center + radius - 0.5));
    const auto lo = static_cast<std::size_t>(low);
    const auto hi = static_cast<std::size_t>(high);
    const std::size_t start = filter.weights.size();
    double sum = 0.0;
    for (std::size_t j = lo; j <= hi; ++j) {
      const double w = catmull_rom((static_cast<double>(j) + 0.5 - center) / stretch);
      filter.weights.push_back(w);
      sum += w;
    }
    // The nearest sample is at most half a pixel away, so sum > 0.
    for (std::size_t t = start; t < filter.weights.size(); ++t) filter.weights[t] /= sum;
    filter.first.push_back(lo);
    filter.offset.push_back(filter.weights.size());
  }
  return filter;
}

}  // namespace hueloom
