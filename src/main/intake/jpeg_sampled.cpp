// Jpeg data decoded straight into the resampler. libjpeg runs on the
// calling thread (its errors longjmp within it) and fills a small ring of
// row batches; the resampler takes them on a second thread, so decoding and
// resampling (with the conversion of the finished rows to LAB) overlap on
// two cores and only the batches in the ring and the resampler's lines are
// held.
#include "main/intake/jpeg_sampled.hpp"
#include "main/intake/jpeg_sampled_for_tests.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "main/intake/batch_ring.hpp"
#include "main/intake/decode/jpeg_reader.hpp"
#include "main/intake/resample/resample.hpp"
#include "main/intake/resample/resample_stream.hpp"

namespace hueloom {
namespace {

/// Where the decoded rows go: to `resampler`, or nowhere when it is null.
struct RowTarget {
  BatchRing& ring;
  StreamResampler* resampler;
  std::uint32_t batch_rows;
  std::uint8_t* cmyk_row;  // one CMYK row, for data that comes out as CMYK
};

/// Takes the ring's batches into the resampler until the ring closes.
void resample_batches(BatchRing& ring, StreamResampler& resampler) {
  while (const std::optional<BatchRing::Batch> batch = ring.next()) {
    resampler.add_rows(batch->data, batch->rows);
    ring.release();
  }
}

/// Decodes every row into the ring and lets libjpeg check the end of the
/// data. Returns false on a libjpeg error.
bool decode_rows(JpegReader& r, PixelLayout layout, const RowTarget& target, bool beside) {
  while (r.info.output_scanline < r.info.output_height) {
    const std::uint32_t rows = std::min(target.batch_rows, r.info.output_height - r.info.output_scanline);
    if (!jpeg_read_rows(r, layout, target.ring.free_slot(), rows, target.cmyk_row)) return false;
    target.ring.publish(rows);
    if (!beside) {
      const std::optional<BatchRing::Batch> batch = target.ring.next();
      if (target.resampler != nullptr) target.resampler->add_rows(batch->data, batch->rows);
      target.ring.release();
    }
  }
  return jpeg_finish(r);
}

/// decode_rows() with the resampling on a second thread when `overlap`
/// asks for it and one can be started.
bool decode_and_resample(JpegReader& r, PixelLayout layout, const RowTarget& target, JpegOverlap overlap) {
  std::thread worker;
  if (target.resampler != nullptr && overlap == JpegOverlap::Thread) {
    try {
      worker = std::thread(resample_batches, std::ref(target.ring), std::ref(*target.resampler));
    } catch (const std::system_error&) {
      // No thread to spare: the batches are resampled here.
    }
  }
  const bool decoded = decode_rows(r, layout, target, worker.joinable());
  target.ring.close();
  if (worker.joinable()) worker.join();
  return decoded;
}

}  // namespace

Expected<SampledImage, IntakeError> decode_jpeg_sampled(std::span<const std::uint8_t> bytes, JpegOverlap overlap) {
  JpegReader r;
  HUELOOM_TRY(layout, jpeg_begin(r, bytes));
  const std::uint32_t width = r.info.output_width, height = r.info.output_height;
  const ImageSize size = sampled_size(width, height);
  const bool no_pixels = size.width == 0 || size.height == 0;

  std::optional<StreamResampler> resampler;
  if (!no_pixels) {
    HUELOOM_TRY(made, StreamResampler::make(width, height, layout, size));
    resampler.emplace(std::move(made));
  }
  const std::size_t row_bytes = std::size_t{width} * static_cast<std::size_t>(channel_count(layout));
  const std::uint32_t batch_rows = ring_batch_rows(row_bytes, height);
  std::optional<BatchRing> ring;
  std::vector<std::uint8_t> cmyk_row;
  try {
    ring.emplace(ring_slots(batch_rows, height), std::size_t{batch_rows} * row_bytes);
    cmyk_row.resize(jpeg_outputs_cmyk(r) ? std::size_t{width} * 4 : 0);
  } catch (const std::bad_alloc&) {
    return Unexpected{insufficient_memory_error()};
  }

  const RowTarget target{*ring, resampler ? &*resampler : nullptr, batch_rows,
                         cmyk_row.empty() ? nullptr : cmyk_row.data()};
  if (!decode_and_resample(r, layout, target, overlap)) return Unexpected{jpeg_error(r)};
  if (no_pixels) return SampledImage{DecodedImage{size.width, size.height, layout, {}}, std::nullopt, {}};
  return resampler->take();
}

Expected<SampledImage, IntakeError> decode_jpeg_sampled(std::span<const std::uint8_t> bytes) {
  return decode_jpeg_sampled(bytes, JpegOverlap::Thread);
}

}  // namespace hueloom
