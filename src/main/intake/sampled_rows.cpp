// Rows resampled as they are decoded.
#include "main/intake/sampled_rows.hpp"

#include <new>
#include <system_error>
#include <utility>

#include "main/intake/intake_steps.hpp"
#include "main/intake/resample/resample.hpp"
#include "utils/assert.hpp"

namespace hueloom {
namespace {

/// Refuses a size that samples to no pixels.
std::optional<IntakeError> refuse_no_pixels(std::uint32_t width, std::uint32_t height) {
  const ImageSize size = sampled_size(width, height);
  if (size.width == 0 || size.height == 0) return no_pixels_error();
  return std::nullopt;
}

/// Takes the ring's batches into the resampler until the ring closes.
void resample_batches(BatchRing& ring, StreamResampler& resampler) {
  while (const std::optional<BatchRing::Batch> batch = ring.next()) {
    resampler.add_rows(batch->data, batch->rows);
    ring.release();
  }
}

}  // namespace

ResamplingSink::ResamplingSink(RowOverlap overlap) : RowSink(refuse_no_pixels), overlap_(overlap) {}

ResamplingSink::~ResamplingSink() {
  stop();
}

SinkResult ResamplingSink::open() {
  const ImageSize size = sampled_size(width(), height());
  if (sample_bytes(layout()) != 1) {
    whole_.emplace();
    return whole_->start(width(), height(), layout());
  }
  HUELOOM_TRY(made, StreamResampler::make(width(), height(), layout(), size));
  resampler_.emplace(std::move(made));
  batch_rows_ = ring_batch_rows(row_bytes(), height());
  try {
    ring_.emplace(ring_slots(batch_rows_, height()), std::size_t{batch_rows_} * row_bytes());
  } catch (const std::bad_alloc&) {
    return Unexpected{insufficient_memory_error()};
  }
  if (overlap_ == RowOverlap::Thread) {
    try {
      worker_ = std::thread(resample_batches, std::ref(*ring_), std::ref(*resampler_));
    } catch (const std::system_error&) {
      // No thread to spare: the batches are resampled here.
    }
  }
  return std::monostate{};
}

std::uint32_t ResamplingSink::batch_rows() const {
  return whole_ ? whole_->batch_rows() : batch_rows_;
}

std::uint8_t* ResamplingSink::room() {
  return whole_ ? whole_->room() : ring_->free_slot();
}

void ResamplingSink::put(std::uint32_t rows) {
  if (whole_) return whole_->put(rows);
  ring_->publish(rows);
  if (worker_.joinable()) return;
  const std::optional<BatchRing::Batch> batch = ring_->next();
  resampler_->add_rows(batch->data, batch->rows);
  ring_->release();
}

void ResamplingSink::put_image(DecodedImage image) {
  if (whole_) return whole_->put_image(std::move(image));
  RowSink::put_image(std::move(image));
}

void ResamplingSink::stop() {
  if (ring_) ring_->close();
  if (worker_.joinable()) worker_.join();
}

Expected<SampledImage, IntakeError> ResamplingSink::finish() {
  if (whole_) {
    HUELOOM_TRY(sampled, sample_image(whole_->take()));
    return SampledImage{std::move(sampled), std::nullopt, {}};
  }
  stop();
  return resampler_->take();
}

}  // namespace hueloom
