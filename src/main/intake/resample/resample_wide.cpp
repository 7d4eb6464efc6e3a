// The double-precision resampling steps of 16-bit images.
#include "main/intake/resample/resample_wide.hpp"

#include <cmath>
#include <cstring>

namespace hueloom {

namespace {

// Resampling arithmetic in separate steps: a source row is filtered across its columns into
// floats, weighted into running double sums, and the finished sums are rounded back to samples.
// Adding a row never clears the sums, so they must be zero before an output row's first tap.
double read_sample(const std::uint8_t* p, int bytes) {
  if (bytes == 1) return *p;
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void write_sample(std::uint8_t* p, int bytes, double v) {
  const double max = bytes == 1 ? 255.0 : 65535.0;
  // The negated test also sends NaN to 0, and the upper test comes before rounding, so the casts
  // below stay in range: 2.5 gives 3, -4 gives 0, and 70000 gives 65535 for two-byte samples.
  const double r = !(v > 0.0) ? 0.0 : v >= max ? max : std::floor(v + 0.5);
  if (bytes == 1) {
    *p = static_cast<std::uint8_t>(r);
  } else {
    const auto s = static_cast<std::uint16_t>(r);
    std::memcpy(p, &s, sizeof s);
  }
}

}  // namespace

void filter_row_wide(const std::uint8_t* src, std::size_t channels, int bytes, const AxisFilter& filter, float* dst) {
  const std::size_t width = filter.first.size();
  for (std::size_t x = 0; x < width; ++x) {
    for (std::size_t c = 0; c < channels; ++c) {
      double acc = 0.0;
      for (std::size_t t = filter.offset[x]; t < filter.offset[x + 1]; ++t) {
        // Taps of one output cover consecutive source pixels: with first[x] = 10 and offset[x] =
        // 6, weight 8 applies to pixel 12.
        const std::size_t j = filter.first[x] + (t - filter.offset[x]);
        acc += filter.weights[t] * read_sample(src + (j * channels + c) * static_cast<std::size_t>(bytes), bytes);
      }
      dst[x * channels + c] = static_cast<float>(acc);
    }
  }
}

void add_weighted_row(const float* row, double weight, std::size_t count, double* sums) {
  for (std::size_t s = 0; s < count; ++s) sums[s] += weight * row[s];
}

void store_samples(const double* sums, std::size_t count, int bytes, std::uint8_t* dst) {
  for (std::size_t s = 0; s < count; ++s) write_sample(dst + s * static_cast<std::size_t>(bytes), bytes, sums[s]);
}

}  // namespace hueloom
