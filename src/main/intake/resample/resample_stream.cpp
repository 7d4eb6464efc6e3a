// The 8-bit resampler fed with source rows as they are decoded.
#include "main/intake/resample/resample_stream.hpp"

#include <algorithm>

#include "utils/assert.hpp"

namespace hueloom {

std::uint32_t most_lines_at_once(std::span<const std::uint32_t> first, std::span<const std::uint32_t> count,
                                 std::uint32_t in_height) {
  // Output row y takes source rows first[y] .. first[y] + count[y] - 1, and
  // both ends grow with y, so the rows being gathered when source row j
  // arrives are a run of consecutive output rows.
  const std::size_t out_height = first.size();
  std::size_t opened = 0, closed = 0, most = 0;
  for (std::uint32_t j = 0; j < in_height && closed < out_height; ++j) {
    while (opened < out_height && first[opened] <= j) ++opened;
    while (closed < out_height && first[closed] + count[closed] <= j) ++closed;
    most = std::max(most, opened - closed);
  }
  return static_cast<std::uint32_t>(most);
}

Expected<StreamResampler, IntakeError> StreamResampler::make(std::uint32_t width, std::uint32_t height,
                                                             PixelLayout layout, ImageSize size,
                                                             const DecodeLimits& limits) {
  HUELOOM_ASSERT(width > 0 && height > 0 && size.width > 0 && size.height > 0 && sample_bytes(layout) == 1);
  HUELOOM_TRY_VOID(limits.image_bytes(width, height, layout));
  HUELOOM_TRY(out, SampledOutput::make(size, layout));
  StreamResampler r;
  HUELOOM_TRY_VOID(allocating([&] {
    r.columns_ = float_filter(height, size.height);
    r.rows_ = float_filter(width, size.width);
    r.channels_ = static_cast<std::size_t>(channel_count(layout));
    r.in_row_ = std::size_t{width} * r.channels_;
    r.line_stride_ = r.in_row_ + line_padding;
    r.in_height_ = height;
    r.line_count_ = most_lines_at_once(r.columns_.first, r.columns_.count, height);
    // At most 512 lines of at most the pixel bound plus padding floats
    // each: the product fits in 64 bits.
    r.lines_.assign(std::size_t{r.line_count_} * r.line_stride_, 0.0f);
  }));
  r.out_ = std::move(out);
  return r;
}

void StreamResampler::add_rows(const std::uint8_t* rows, std::uint32_t count) {
  HUELOOM_ASSERT(count <= in_height_ - next_row_);
  const std::uint32_t begin = next_row_, end = next_row_ + count;
  // Output rows from next_done_ on whose first tap has come: each takes its
  // taps among the new rows, in order, and the finished ones are filtered
  // horizontally. A line is reused only by an output row that starts after
  // the row before it in that line has finished (most_lines_at_once), which
  // is also earlier in this loop.
  for (std::uint32_t y = next_done_; y < out_.height() && columns_.first[y] < end; ++y) {
    const std::uint32_t first = columns_.first[y], last = first + columns_.count[y];
    const std::uint32_t from = std::max(first, begin), to = std::min(last, end);
    float* line = lines_.data() + std::size_t{y % line_count_} * line_stride_;
    const float* weight = columns_.weights.data() + columns_.offset[y] + (from - first);
    // The taps' row pointers, a handful per call.
    constexpr std::uint32_t chunk = 16;
    for (std::uint32_t t = from; t < to; t += chunk) {
      const std::uint8_t* taps[chunk];
      const std::uint32_t n = std::min(chunk, to - t);
      for (std::uint32_t i = 0; i < n; ++i) taps[i] = rows + std::size_t{t + i - begin} * in_row_;
      vertical_taps(taps, weight + (t - from), n, in_row_, line, t == first);
    }
    if (last <= end) {
      HUELOOM_ASSERT(y == next_done_);
      horizontal_row(line, channels_, rows_, out_.row(y));
      out_.finish_row(y);
      next_done_ = y + 1;
    }
  }
  next_row_ = end;
}

SampledImage StreamResampler::take() {
  HUELOOM_ASSERT(next_row_ == in_height_ && next_done_ == out_.height());
  return out_.take();
}

}  // namespace hueloom
