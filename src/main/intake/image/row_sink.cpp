// Row sinks: the checks at the start, the whole-image sink.
#include "main/intake/image/row_sink.hpp"

#include <algorithm>
#include <cstring>

#include "utils/assert.hpp"

namespace hueloom {

SinkResult RowSink::start(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  HUELOOM_TRY_VOID(checked_image_bytes(width, height, layout));
  HUELOOM_TRY_VOID(check_size(width, height));
  width_ = width;
  height_ = height;
  layout_ = layout;
  return open();
}

SinkResult RowSink::check_size(std::uint32_t width, std::uint32_t height) const {
  if (check_) {
    if (std::optional<IntakeError> refused = check_(width, height)) return Unexpected{std::move(*refused)};
  }
  return std::monostate{};
}

std::size_t RowSink::row_bytes() const {
  return std::size_t{width_} * static_cast<std::size_t>(channel_count(layout_) * sample_bytes(layout_));
}

Expected<DecodedImage, IntakeError> RowSink::hold_image(std::uint64_t library_bytes) {
  HUELOOM_TRY(bytes, checked_image_bytes(width_, height_, layout_));
  if (bytes > memory_budget || library_bytes > memory_budget - bytes) return Unexpected{too_large_error()};
  return allocate_image(width_, height_, layout_);
}

void RowSink::put_image(DecodedImage image) {
  HUELOOM_ASSERT(image.width == width_ && image.height == height_ && image.layout == layout_);
  const std::size_t bytes = row_bytes();
  for (std::uint32_t y = 0; y < height_;) {
    const std::uint32_t rows = std::min(batch_rows(), height_ - y);
    std::memcpy(room(), image.data.data() + std::size_t{y} * bytes, std::size_t{rows} * bytes);
    put(rows);
    y += rows;
  }
}

SinkResult WholeImageSink::open() {
  HUELOOM_TRY(image, allocate_image(width(), height(), layout()));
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
  HUELOOM_ASSERT(rows <= height() - next_row_);
  next_row_ += rows;
}

Expected<DecodedImage, IntakeError> WholeImageSink::hold_image(std::uint64_t) {
  HUELOOM_ASSERT(next_row_ == 0);
  return std::move(image_);
}

void WholeImageSink::put_image(DecodedImage image) {
  HUELOOM_ASSERT(image.width == width() && image.height == height() && image.layout == layout());
  image_ = std::move(image);
  next_row_ = height();
}

DecodedImage WholeImageSink::take() {
  HUELOOM_ASSERT(next_row_ == height());
  return std::move(image_);
}

}  // namespace hueloom
