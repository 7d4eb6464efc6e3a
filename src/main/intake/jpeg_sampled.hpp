// Jpeg data decoded straight into the resampler, row batch by row batch.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/resample/sampled_image.hpp"

namespace hueloom {

/// Decodes Jpeg data and resamples it to sampled_size() of its size as the
/// rows come out of libjpeg, never holding the whole decoded image. The
/// result and the errors are those of decode_jpeg() followed by resample().
/// Each resampled row is converted to LAB as soon as it is final, beside
/// the decoding, so the result carries its pixel list as well. When the
/// sampled size has a zero side the data is still decoded, so that its
/// errors come first, and the result has that size, no pixels and no pixel
/// list.
/// The resampling runs on a second thread, or here when none can be
/// started.
Expected<SampledImage, IntakeError> decode_jpeg_sampled(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
