// The 16-bit resampler fed with source rows as they are decoded.
#include "main/intake/resample/resample_stream_wide.hpp"

#include <algorithm>

#include "main/intake/resample/resample_stream.hpp"
#include "main/intake/resample/resample_wide.hpp"
#include "utils/assert.hpp"

namespace hueloom {

Expected<WideStreamResampler, IntakeError> WideStreamResampler::make(std::uint32_t width, std::uint32_t height,
                                                                     PixelLayout layout, ImageSize size,
                                                                     const DecodeLimits& limits) {
  HUELOOM_ASSERT(width > 0 && height > 0 && size.width > 0 && size.height > 0 && sample_bytes(layout) == 2);
  HUELOOM_TRY_VOID(limits.image_bytes(width, height, layout));
  HUELOOM_TRY(out, SampledOutput::make(size, layout));
  WideStreamResampler r;
  HUELOOM_TRY_VOID(allocating([&] {
    r.columns_ = axis_filter(height, size.height);
    r.rows_ = axis_filter(width, size.width);
    r.channels_ = static_cast<std::size_t>(channel_count(layout));
    r.in_row_bytes_ = std::size_t{width} * r.channels_ * 2;
    r.out_samples_ = std::size_t{size.width} * r.channels_;
    r.in_height_ = height;
    std::vector<std::uint32_t> first(size.height), count(size.height);
    for (std::uint32_t y = 0; y < size.height; ++y) {
      first[y] = static_cast<std::uint32_t>(r.columns_.first[y]);
      count[y] = static_cast<std::uint32_t>(r.columns_.offset[y + 1] - r.columns_.offset[y]);
    }
    r.line_count_ = most_lines_at_once(first, count, height);
    r.filtered_.resize(r.out_samples_);
    r.sums_.assign(std::size_t{r.line_count_} * r.out_samples_, 0.0);  // at most 512 lines of 2048 sums
  }));
  r.out_ = std::move(out);
  return r;
}

void WideStreamResampler::add_rows(const std::uint8_t* rows, std::uint32_t count) {
  HUELOOM_ASSERT(count <= in_height_ - next_row_);
  for (std::uint32_t i = 0; i < count; ++i) {
    filter_row_wide(rows + std::size_t{i} * in_row_bytes_, channels_, 2, rows_, filtered_.data());
    add_filtered_row(next_row_ + i);
  }
  next_row_ += count;
}

void WideStreamResampler::add_filtered_row(std::uint32_t j) {
  // A line is reused only by an output row that starts after the row before
  // it in that line has finished (most_lines_at_once), and the rows finish
  // in order, so line y % line_count_ is free when row y takes its first tap.
  for (std::uint32_t y = next_done_; y < out_.height() && columns_.first[y] <= j; ++y) {
    const std::size_t first = columns_.first[y], taps = columns_.offset[y + 1] - columns_.offset[y];
    if (j >= first + taps) continue;
    double* sums = sums_.data() + std::size_t{y % line_count_} * out_samples_;
    if (j == first) std::fill(sums, sums + out_samples_, 0.0);
    add_weighted_row(filtered_.data(), columns_.weights[columns_.offset[y] + (j - first)], out_samples_, sums);
    if (j + 1 == first + taps) {
      HUELOOM_ASSERT(y == next_done_);
      store_samples(sums, out_samples_, 2, out_.row(y));
      out_.finish_row(y);
      next_done_ = y + 1;
    }
  }
}

SampledImage WideStreamResampler::take() {
  HUELOOM_ASSERT(next_row_ == in_height_ && next_done_ == out_.height());
  return out_.take();
}

}  // namespace hueloom
