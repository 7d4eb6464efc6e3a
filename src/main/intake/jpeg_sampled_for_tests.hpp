// Where decode_jpeg_sampled() resamples, chosen by the caller: for the tests
// that check that the resampling here, which the tool only falls back on
// when no thread can be started, gives what the thread gives.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/jpeg_sampled.hpp"

namespace hueloom {

/// Whether the resampling runs beside the decoding.
enum class JpegOverlap {
  Thread,  ///< on a second thread, or here when none can be started
  Inline,  ///< here, after each batch of rows
};

/// decode_jpeg_sampled() with the resampling where `overlap` says.
Expected<SampledImage, IntakeError> decode_jpeg_sampled(std::span<const std::uint8_t> bytes, JpegOverlap overlap);

}  // namespace hueloom
