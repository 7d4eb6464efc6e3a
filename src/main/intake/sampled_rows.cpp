// Rows resampled as they are decoded.
#include "main/intake/sampled_rows.hpp"

#include <new>
#include <system_error>
#include <utility>

#include "main/intake/intake_steps.hpp"
#include "utils/assert.hpp"

namespace hueloom {
namespace {

/// Refuses a size that samples to no pixels.
std::optional<IntakeError> refuse_no_pixels(std::uint32_t width, std::uint32_t height) {
  // Truncation can bring the shorter side to zero: 2000x3 scales to 512x0, as 3 * 512 / 2000 is 0.
  const ImageSize size = sampled_size(width, height);
  if (size.width == 0 || size.height == 0) return no_pixels_error();
  return std::nullopt;
}

}  // namespace

ResamplingSink::ResamplingSink(RowOverlap overlap) : RowSink(refuse_no_pixels), overlap_(overlap) {}

ResamplingSink::~ResamplingSink() {
  // Joins the worker while the ring and resampler it uses still exist.
  stop();
}

SinkResult ResamplingSink::open() {
  const ImageSize size = sampled_size(width(), height());
  // Exactly one of the two resamplers is created, by sample size; resample() and finish() test
  // only `narrow_` and otherwise rely on `wide_` being there.
  if (sample_bytes(layout()) == 1) {
    HUELOOM_TRY(made, StreamResampler::make(width(), height(), layout(), size));
    narrow_.emplace(std::move(made));
  } else {
    HUELOOM_TRY(made, WideStreamResampler::make(width(), height(), layout(), size));
    wide_.emplace(std::move(made));
  }
  batch_rows_ = ring_batch_rows(row_bytes(), height());
  try {
    ring_.emplace(ring_slots(batch_rows_, height()), std::size_t{batch_rows_} * row_bytes());
  } catch (const std::bad_alloc&) {
    // Running out of memory for the ring becomes an ordinary intake error, not an exception
    // passing through the decoder.
    return Unexpected{insufficient_memory_error()};
  }
  if (overlap_ == RowOverlap::Thread) {
    try {
      // Started last, since the new thread may at once wait on the ring and feed the resampler.
      worker_ = std::thread(&ResamplingSink::resample_batches, this);
    } catch (const std::system_error&) {
      // No thread to spare: the batches are resampled here.
    }
  }
  return std::monostate{};
}

std::uint32_t ResamplingSink::batch_rows() const {
  return batch_rows_;
}

std::uint8_t* ResamplingSink::room() {
  return ring_->free_slot();
}

void ResamplingSink::put(std::uint32_t rows) {
  ring_->publish(rows);
  // A joinable worker will take the batch itself. Otherwise this thread plays both roles, so the
  // ring holds just the batch published above and next() has one to return.
  if (worker_.joinable()) return;
  const std::optional<BatchRing::Batch> batch = ring_->next();
  resample(batch->data, batch->rows);
  ring_->release();
}

void ResamplingSink::put_image(DecodedImage image) {
  HUELOOM_ASSERT(image.width == width() && image.height == height() && image.layout == layout());
  // The resampler's thread takes whatever batches came before, then ends.
  stop();
  // With the worker joined by stop(), this thread is the only one touching the resampler, and the
  // rows can be read straight from the image's own buffer.
  resample(image.data.data(), image.height);
}

void ResamplingSink::resample_batches() {
  // Batches are taken one at a time, and each slot is released only once its rows have been used,
  // as the decoder may refill it from then on.
  while (const std::optional<BatchRing::Batch> batch = ring_->next()) {
    resample(batch->data, batch->rows);
    ring_->release();
  }
}

void ResamplingSink::resample(const std::uint8_t* rows, std::uint32_t count) {
  if (narrow_) {
    narrow_->add_rows(rows, count);
  } else {
    wide_->add_rows(rows, count);
  }
}

void ResamplingSink::stop() {
  // Wakes the worker's loop to its end so that the join can return. A second call finds nothing
  // left to join.
  if (ring_) ring_->close();
  if (worker_.joinable()) worker_.join();
}

Expected<SampledImage, IntakeError> ResamplingSink::finish() {
  // The output may be moved out only when no thread is still adding rows to it.
  stop();
  return narrow_ ? narrow_->take() : wide_->take();
}

}  // namespace hueloom
