// The row sink of intake: it resamples the rows as they come, so that a
// streamed decoder never holds the decoded image whole.
#pragma once

#include <cstdint>
#include <optional>
#include <thread>

#include "main/intake/image/row_sink.hpp"
#include "main/intake/resample/batch_ring.hpp"
#include "main/intake/resample/resample_stream.hpp"
#include "main/intake/resample/resample_stream_wide.hpp"
#include "main/intake/resample/sampled_image.hpp"
#include "main/intake/resample/sampled_size.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// Where a ResamplingSink resamples the rows it is given.
enum class RowOverlap {
  Thread,  ///< on a second thread, beside the decoder, or here when none can be started
  Inline,  ///< here, after each batch
};

/// The bytes an image of `size` and `layout` takes once resampled: the
/// image, its pixel list and the clustering's tables of the pixels (32
/// bytes a pixel with the list).
std::uint64_t sampled_working_bytes(ImageSize size, PixelLayout layout);

/// Takes the rows of an image into the streaming resampler at
/// sampled_size() of its size, with `side` pixels on the longer side: the
/// result is the image resampled and its pixel list. A size that samples to
/// no pixels is refused in start(), before any pixel is decoded. The
/// decoder fills the buffers of a small ring; the resampler takes them on a
/// second thread, so that decoding and resampling overlap. The decode keeps
/// within `limits`, charged to `hold` when one is given (RowSink).
class ResamplingSink final : public RowSink {
public:
  explicit ResamplingSink(const DecodeLimits& limits = {}, RowOverlap overlap = RowOverlap::Thread,
                          std::uint32_t side = sample_side, MemoryHold* hold = nullptr);
  /// Stops the resampler's thread when the decoding ended early.
  ~ResamplingSink() override;

  std::uint32_t batch_rows() const override;
  std::uint8_t* room() override;
  void put(std::uint32_t rows) override;
  /// A held image goes to the resampler here, whole, without being copied
  /// through the ring.
  void put_image(DecodedImage image) override;

  /// Converts the image's pixels from the color profile the decoder hands
  /// over to sRGB, once they are resampled; before the decoding.
  void convert_to_srgb() { to_srgb_ = true; }
  bool wants_profile() const override { return to_srgb_; }

  /// The resampled image and its pixel list, once every row has been put.
  Expected<SampledImage, IntakeError> finish();

  /// What was charged in start() for the resampled image, its pixel list
  /// and the clustering's tables of them (sampled_working_bytes()): the
  /// memory of the input once its decoding has ended.
  std::uint64_t working_bytes() const { return working_bytes_; }

private:
  SinkResult open() override;
  /// Takes the ring's batches into the resampler until the ring closes.
  void resample_batches();
  /// Gives `rows` packed rows to the resampler of the layout.
  void resample(const std::uint8_t* rows, std::uint32_t count);
  /// Closes the ring and waits for the resampler's thread.
  void stop();

  RowOverlap overlap_;
  std::uint32_t side_;
  bool to_srgb_ = false;
  ProfileUse profile_use_;
  std::uint64_t working_bytes_ = 0;
  std::optional<StreamResampler> narrow_;    // 8-bit samples
  std::optional<WideStreamResampler> wide_;  // 16-bit samples
  std::optional<BatchRing> ring_;
  std::uint32_t batch_rows_ = 1;
  std::thread worker_;
};

}  // namespace hueloom
