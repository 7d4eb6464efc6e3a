// Separable Catmull-Rom resampling. 8-bit images take the vectorized path
// of resample_8bit.cpp. 16-bit images keep weights and sums in double
// precision so that a flat area stays exactly flat and an unchanged axis is
// copied exactly, whatever the number of taps; the intermediate image holds
// floats, which represent every 16-bit sample exactly.
#include "main/intake/resample/resample.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "main/intake/resample/resample_filter.hpp"
#include "main/intake/resample/resample_wide.hpp"
#include "utils/assert.hpp"

namespace hueloom {

namespace {

/// Filters every row of `image` to `width` samples per channel.
std::vector<float> resample_rows(const DecodedImage& image, std::uint32_t width) {
  const std::size_t channels = static_cast<std::size_t>(channel_count(image.layout));
  const int bytes = sample_bytes(image.layout);
  const std::size_t in_row = image.width * channels * static_cast<std::size_t>(bytes);
  const AxisFilter filter = axis_filter(image.width, width);
  std::vector<float> rows(static_cast<std::size_t>(width) * image.height * channels);
  for (std::size_t y = 0; y < image.height; ++y) {
    filter_row_wide(image.data.data() + y * in_row, channels, bytes, filter, rows.data() + y * width * channels);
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
      add_weighted_row(rows.data() + j * row_samples, filter.weights[t], row_samples, acc.data());
    }
    store_samples(acc.data(), row_samples, bytes, out.data.data() + y * row_samples * static_cast<std::size_t>(bytes));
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
    if (sample_bytes(image.layout) == 1) {
      resample_8bit(image, out);
    } else {
      const std::vector<float> rows = resample_rows(image, size.width);
      resample_columns(rows, image.height, out);
    }
  } catch (const std::bad_alloc&) {
    return Unexpected{insufficient_memory_error()};
  }
  return out;
}

}  // namespace hueloom
