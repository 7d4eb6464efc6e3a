// Row sinks: the checks at the start, the charges against the budget.
#include "main/intake/image/row_sink.hpp"

#include <algorithm>
#include <cstring>

#include "utils/assert.hpp"

namespace hueloom {

// Refuses an image by its size before any pixel is decoded, charges the buffers a decoder needs,
// and feeds whole images through the batch interface. The size and layout recorded at the start
// drive every later buffer and copy, so the start must succeed first. A buffer is allocated only
// once its charge has been granted.
RowSink::RowSink(DecodeLimits limits, SizeCheck check, MemoryHold* hold)
    : limits_(limits), check_(std::move(check)), hold_(hold) {
  if (hold_ != nullptr) return;
  if (limits_.budget == nullptr) limits_.budget = &own_budget_.emplace(limits_.max_memory);
  // The hold refers to the budget, so it is declared after own_budget_ and destroyed before it.
  hold_ = &own_hold_.emplace(*limits_.budget);
}

SinkResult RowSink::start(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  HUELOOM_TRY_VOID(limits_.image_bytes(width, height, layout));
  HUELOOM_TRY_VOID(check_size(width, height));
  // Set only after both checks pass, and before open(), which may read them.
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

SinkResult RowSink::charge(std::uint64_t bytes) {
  return hold_->take(bytes);
}

Expected<DecodedImage, IntakeError> RowSink::hold_image(std::uint64_t library_bytes) {
  HUELOOM_TRY(bytes, limits_.image_bytes(width_, height_, layout_));
  HUELOOM_TRY_VOID(charge(bytes));
  // If this fails, the frame's bytes stay charged until the hold goes or restarts.
  HUELOOM_TRY_VOID(charge(library_bytes));
  return allocate_image(limits_, width_, height_, layout_);
}

Expected<DecodedImage, IntakeError> RowSink::hold_rows(std::uint32_t rows) {
  HUELOOM_ASSERT(rows <= height_);
  HUELOOM_TRY(bytes, limits_.image_bytes(width_, rows, layout_));
  HUELOOM_TRY_VOID(charge(bytes));
  return allocate_image(limits_, width_, rows, layout_);
}

void RowSink::put_image(DecodedImage image) {
  put_rows(image);
}

void RowSink::put_rows(const DecodedImage& image) {
  HUELOOM_ASSERT(image.width == width_ && image.height == height_ && image.layout == layout_);
  const std::size_t bytes = row_bytes();
  for (std::uint32_t y = 0; y < height_;) {
    // With 10 rows and batches of 4, this gives 4, 4 and 2.
    const std::uint32_t rows = std::min(batch_rows(), height_ - y);
    std::memcpy(room(), image.data.data() + std::size_t{y} * bytes, std::size_t{rows} * bytes);
    put(rows);
    y += rows;
  }
}

}  // namespace hueloom
