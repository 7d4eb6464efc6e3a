// Rows resampled as they are decoded.
#include "main/intake/resample/resampling_sink.hpp"

#include <system_error>
#include <utility>

#include "utils/assert.hpp"

namespace hueloom {
namespace {

/// A check that refuses a size that samples to no pixels at `side`.
SizeCheck refuse_no_pixels(std::uint32_t side) {
  // Samples with the same function and side as open(), so a size accepted here opens with at least
  // one pixel each way. At side 512, a 2000x3 image gives a height of 3 * 512 / 2000 = 0 and is
  // refused.
  return [side](std::uint32_t width, std::uint32_t height) -> std::optional<IntakeError> {
    const ImageSize size = sampled_size(width, height, side);
    if (size.width == 0 || size.height == 0) return no_pixels_error();
    return std::nullopt;
  };
}

}  // namespace

ResamplingSink::ResamplingSink(const DecodeLimits& limits, RowOverlap overlap, std::uint32_t side, MemoryHold* hold)
    : RowSink(limits, refuse_no_pixels(side), hold), overlap_(overlap), side_(side) {}

ResamplingSink::~ResamplingSink() {
  // The worker uses the ring and the resampler, so it must end before they are destroyed.
  // Destroying a joinable std::thread would also terminate the program.
  stop();
}

std::uint64_t sampled_working_bytes(ImageSize size, PixelLayout layout) {
  constexpr std::uint64_t list_and_tables = 32;  // LAB pixel (12), its columns (12), assignment and weights (8)
  const std::uint64_t pixel_bytes = static_cast<std::uint64_t>(channel_count(layout) * sample_bytes(layout));
  // Widened before multiplying, so the product is taken in 64 bits. 512x384 in Rgba8 gives 196608
  // * (4 + 32) = 7077888 bytes.
  return std::uint64_t{size.width} * size.height * (pixel_bytes + list_and_tables);
}

SinkResult ResamplingSink::open() {
  const ImageSize size = sampled_size(width(), height(), side_);
  // Charged before anything is allocated, so an image over the limit fails here.
  HUELOOM_TRY_VOID(charge(sampled_working_bytes(size, layout())));
  working_bytes_ = sampled_working_bytes(size, layout());
  // Exactly one of narrow_ and wide_ is filled. Later calls test narrow_ alone and take wide_
  // otherwise.
  if (sample_bytes(layout()) == 1) {
    HUELOOM_TRY(made, StreamResampler::make(width(), height(), layout(), size, limits()));
    narrow_.emplace(std::move(made));
  } else {
    HUELOOM_TRY(made, WideStreamResampler::make(width(), height(), layout(), size, limits()));
    wide_.emplace(std::move(made));
  }
  if (to_srgb_) {
    SrgbConversion conversion = srgb_conversion(profile(), layout());
    // Kept even when there is no transform to apply; finish() hands it out with the image.
    profile_use_ = std::move(conversion.use);
    if (conversion.transform) {
      if (narrow_) {
        narrow_->convert_to_srgb_with(std::move(conversion.transform));
      } else {
        wide_->convert_to_srgb_with(std::move(conversion.transform));
      }
    }
  }
  batch_rows_ = ring_batch_rows(row_bytes(), height());
  HUELOOM_TRY_VOID(
      allocating([&] { ring_.emplace(ring_slots(batch_rows_, height()), std::size_t{batch_rows_} * row_bytes()); }));
  // Started last: the worker reads the ring and the resampler at once, so both must be complete,
  // the sRGB transform included.
  if (overlap_ == RowOverlap::Thread) {
    try {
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
  // A joinable worker takes the batch itself. Without one, the batch is taken back out on this
  // thread and its slot released for the next rows.
  if (worker_.joinable()) return;
  const std::optional<BatchRing::Batch> batch = ring_->next();
  resample(batch->data, batch->rows);
  ring_->release();
}

void ResamplingSink::put_image(DecodedImage image) {
  HUELOOM_ASSERT(image.width == width() && image.height == height() && image.layout == layout());
  // The resampler's thread takes whatever batches came before, then ends.
  stop();
  resample(image.data.data(), image.height);
}

void ResamplingSink::resample_batches() {
  while (const std::optional<BatchRing::Batch> batch = ring_->next()) {
    resample(batch->data, batch->rows);
    // Released only after the rows are resampled, since the decoder may then overwrite the slot.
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
  // Closed before joining, or the worker would wait for another batch and the join would not
  // return. Later calls find no thread to join, and the ring is missing when open() failed early.
  if (ring_) ring_->close();
  if (worker_.joinable()) worker_.join();
}

Expected<SampledImage, IntakeError> ResamplingSink::finish() {
  // The last batches may still be with the worker, so it is joined before the result is taken.
  stop();
  SampledImage sampled = narrow_ ? narrow_->take() : wide_->take();
  sampled.profile = std::move(profile_use_);
  return sampled;
}

}  // namespace hueloom
