// Separable Catmull-Rom resampling. Weights and sums are kept in double
// precision so that a flat area stays exactly flat and an unchanged axis is
// copied exactly, whatever the number of taps; the intermediate image holds
// floats, which represent every 8- and 16-bit sample exactly.
#include "main/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "hueloom/color.hpp"  // HUELOOM_ASSERT

namespace hueloom {

namespace {

/// The cubic with B = 0, C = 1/2, zero from |x| = 2 on.
double catmull_rom(double x) {
  x = std::fabs(x);
  if (x < 1.0) return ((9.0 * x - 15.0) * x * x + 6.0) / 6.0;
  if (x < 2.0) return (((-3.0 * x + 15.0) * x - 24.0) * x + 12.0) / 6.0;
  return 0.0;
}

/// The taps of one axis: output i reads source samples first[i] onward with
/// weights[offset[i]] .. weights[offset[i + 1]).
struct AxisFilter {
  std::vector<std::size_t> first;
  std::vector<std::size_t> offset;
  std::vector<double> weights;
};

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

double read_sample(const std::uint8_t* p, int bytes) {
  if (bytes == 1) return *p;
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void write_sample(std::uint8_t* p, int bytes, double v) {
  const double max = bytes == 1 ? 255.0 : 65535.0;
  const double r = !(v > 0.0) ? 0.0 : v >= max ? max : std::floor(v + 0.5);
  if (bytes == 1) {
    *p = static_cast<std::uint8_t>(r);
  } else {
    const auto s = static_cast<std::uint16_t>(r);
    std::memcpy(p, &s, sizeof s);
  }
}

/// Filters every row of `image` to `width` samples per channel.
std::vector<float> resample_rows(const DecodedImage& image, std::uint32_t width) {
  const std::size_t channels = static_cast<std::size_t>(channel_count(image.layout));
  const int bytes = sample_bytes(image.layout);
  const std::size_t in_row = image.width * channels * static_cast<std::size_t>(bytes);
  const AxisFilter filter = axis_filter(image.width, width);
  std::vector<float> rows(static_cast<std::size_t>(width) * image.height * channels);
  for (std::size_t y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.data.data() + y * in_row;
    float* dst = rows.data() + y * width * channels;
    for (std::size_t x = 0; x < width; ++x) {
      for (std::size_t c = 0; c < channels; ++c) {
        double acc = 0.0;
        for (std::size_t t = filter.offset[x]; t < filter.offset[x + 1]; ++t) {
          const std::size_t j = filter.first[x] + (t - filter.offset[x]);
          acc += filter.weights[t] * read_sample(src + (j * channels + c) * static_cast<std::size_t>(bytes), bytes);
        }
        dst[x * channels + c] = static_cast<float>(acc);
      }
    }
  }
  return rows;
}

/// Filters the columns of `rows` (`image.height` rows) into `out`.
void resample_columns(const std::vector<float>& rows, std::uint32_t in_height, DecodedImage& out) {
  const std::size_t channels = static_cast<std::size_t>(channel_count(out.layout));
  const int bytes = sample_bytes(out.layout);
  const std::size_t row_samples = out.width * channels;
  const AxisFilter filter = axis_filter(in_height, out.height);
  std::vector<double> acc(row_samples);
  for (std::size_t y = 0; y < out.height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0);
    for (std::size_t t = filter.offset[y]; t < filter.offset[y + 1]; ++t) {
      const std::size_t j = filter.first[y] + (t - filter.offset[y]);
      const float* src = rows.data() + j * row_samples;
      for (std::size_t s = 0; s < row_samples; ++s) acc[s] += filter.weights[t] * src[s];
    }
    std::uint8_t* dst = out.data.data() + y * row_samples * static_cast<std::size_t>(bytes);
    for (std::size_t s = 0; s < row_samples; ++s) {
      write_sample(dst + s * static_cast<std::size_t>(bytes), bytes, acc[s]);
    }
  }
}

}  // namespace

ImageSize sampled_size(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t w = width;
  const std::uint64_t h = height;
  if (w == 0 && h == 0) return ImageSize{0, 0};
  if (w >= h) return ImageSize{sample_side, static_cast<std::uint32_t>(h * sample_side / w)};
  return ImageSize{static_cast<std::uint32_t>(w * sample_side / h), sample_side};
}

Expected<DecodedImage, IntakeError> resample(const DecodedImage& image, ImageSize size) {
  HUELOOM_ASSERT(image.width > 0 && image.height > 0 && size.width > 0 && size.height > 0);
  HUELOOM_ASSERT(image.data.size() == std::size_t(image.width) * image.height *
                                          std::size_t(channel_count(image.layout) * sample_bytes(image.layout)));
  HUELOOM_TRY(out, allocate_image(size.width, size.height, image.layout));
  try {
    const std::vector<float> rows = resample_rows(image, size.width);
    resample_columns(rows, image.height, out);
  } catch (const std::bad_alloc&) {
    return Unexpected{insufficient_memory_error()};
  }
  return out;
}

}  // namespace hueloom
