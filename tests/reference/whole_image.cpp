// The whole-image oracle of the intake tests.
#include "whole_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "main/intake/image/pixel_conversion.hpp"
#include "main/intake/resample/resample_8bit.hpp"
#include "main/intake/resample/resample_filter.hpp"
#include "main/intake/resample/resample_wide.hpp"
#include "main/intake/source/read_file.hpp"

namespace hueloom::testing {
namespace {

std::size_t row_bytes_of(const DecodedImage& image) {
  return std::size_t{image.width} * static_cast<std::size_t>(channel_count(image.layout) * sample_bytes(image.layout));
}

// 8-bit samples: each output row's vertical taps straight from the source
// rows, then the horizontal pass.
void resample_8bit(const DecodedImage& image, DecodedImage& out) {
  const std::size_t channels = static_cast<std::size_t>(channel_count(image.layout));
  const FloatFilter columns = float_filter(image.height, out.height);
  const FloatFilter rows = float_filter(image.width, out.width);
  const std::size_t in_row = image.width * channels;
  const std::size_t out_row = out.width * channels;
  std::vector<float> line(in_row + line_padding, 0.0f);
  std::vector<const std::uint8_t*> taps;
  for (std::size_t y = 0; y < out.height; ++y) {
    taps.clear();
    for (std::uint32_t t = 0; t < columns.count[y]; ++t) {
      taps.push_back(image.data.data() + (columns.first[y] + t) * in_row);
    }
    vertical_taps(taps.data(), columns.weights.data() + columns.offset[y], columns.count[y], in_row, line.data(), true);
    horizontal_row(line.data(), channels, rows, out.data.data() + y * out_row);
  }
}

// 16-bit samples: every row filtered horizontally into floats (exact for
// every 16-bit sample), then the columns summed in double precision.
void resample_16bit(const DecodedImage& image, DecodedImage& out) {
  const std::size_t channels = static_cast<std::size_t>(channel_count(image.layout));
  const int bytes = sample_bytes(image.layout);
  const std::size_t row_samples = out.width * channels;
  const AxisFilter across = axis_filter(image.width, out.width);
  std::vector<float> rows(row_samples * image.height);
  for (std::size_t y = 0; y < image.height; ++y) {
    filter_row_wide(image.data.data() + y * row_bytes_of(image), channels, bytes, across,
                    rows.data() + y * row_samples);
  }
  const AxisFilter down = axis_filter(image.height, out.height);
  std::vector<double> acc(row_samples);
  for (std::size_t y = 0; y < out.height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0);
    for (std::size_t t = down.offset[y]; t < down.offset[y + 1]; ++t) {
      const std::size_t j = down.first[y] + (t - down.offset[y]);
      add_weighted_row(rows.data() + j * row_samples, down.weights[t], row_samples, acc.data());
    }
    store_samples(acc.data(), row_samples, bytes, out.data.data() + y * row_samples * static_cast<std::size_t>(bytes));
  }
}

}  // namespace

SinkResult WholeImageSink::open() {
  HUELOOM_TRY(image, allocate_image(limits(), width(), height(), layout()));
  image_ = std::move(image);
  return std::monostate{};
}

std::uint32_t WholeImageSink::batch_rows() const {
  return std::max<std::uint32_t>(1, height() - next_row_);
}

std::uint8_t* WholeImageSink::room() {
  return image_.data.data() + std::size_t{next_row_} * row_bytes();
}

void WholeImageSink::put(std::uint32_t rows) {
  EXPECT_LE(rows, height() - next_row_);
  next_row_ += rows;
}

void WholeImageSink::put_image(DecodedImage image) {
  EXPECT_TRUE(image.width == width() && image.height == height() && image.layout == layout());
  image_ = std::move(image);
  next_row_ = height();
}

DecodedImage WholeImageSink::take() {
  EXPECT_EQ(next_row_, height());
  return std::move(image_);
}

Expected<DecodedImage, IntakeError> decode_whole(ImageFormat format, std::span<const std::uint8_t> bytes,
                                                 const SizeCheck& check, const DecodeLimits& limits) {
  WholeImageSink sink(limits, check);
  HUELOOM_TRY_VOID(decode_into(bytes, format, sink));
  return sink.take();
}

Expected<DecodedImage, IntakeError> load_whole(const std::string& path) {
  HUELOOM_TRY(file, open_file(path));
  HUELOOM_TRY(format, format_from_path(path));
  HUELOOM_TRY(bytes, read_all(file));
  return decode_whole(format, bytes);
}

DecodedImage resample(const DecodedImage& image, ImageSize size) {
  DecodedImage out{size.width, size.height, image.layout, {}};
  out.data.resize(row_bytes_of(out) * size.height);
  if (sample_bytes(image.layout) == 1) {
    resample_8bit(image, out);
  } else {
    resample_16bit(image, out);
  }
  return out;
}

Expected<DecodedImage, IntakeError> sample_image(DecodedImage image) {
  const ImageSize size = sampled_size(image.width, image.height);
  if (size.width == 0 || size.height == 0) return Unexpected{no_pixels_error()};
  // At the same size each output sample is its source sample with weight
  // 1 and its neighbours with weight 0: the image as it is.
  if (size.width == image.width && size.height == image.height) return image;
  return resample(image, size);
}

std::vector<LAB> collect_pixels(const DecodedImage& image) {
  std::vector<LAB> pixels(std::size_t{image.width} * image.height);
  convert_pixels(image, 0, pixels.size(), pixels.data());
  return pixels;
}

}  // namespace hueloom::testing
