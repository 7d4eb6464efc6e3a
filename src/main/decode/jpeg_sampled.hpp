// Jpeg data decoded straight into the resampler, row batch by row batch.
#pragma once

#include <cstdint>
#include <span>

#include "main/image.hpp"

namespace hueloom {

/// Whether the resampling runs beside the decoding.
enum class JpegOverlap {
  Thread,  ///< on a second thread, or here when none can be started
  Inline,  ///< here, after each batch of rows
};

/// Decodes Jpeg data and resamples it to sampled_size() of its size as the
/// rows come out of libjpeg, never holding the whole decoded image. The
/// result and the errors are those of decode_jpeg() followed by resample().
/// When the sampled size has a zero side the data is still decoded, so
/// that its errors come first, and the result has that size and no pixels.
Expected<DecodedImage, IntakeError> decode_jpeg_sampled(std::span<const std::uint8_t> bytes,
                                                        JpegOverlap overlap = JpegOverlap::Thread);

}  // namespace hueloom
