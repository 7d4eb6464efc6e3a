// The road of an image's bytes through intake, without the clustering:
// decode, resample to the sampling size, collect the pixel list. Shared by
// the decoding fuzz target and the corpus replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "main/image.hpp"

namespace hueloom::fuzz {

/// Largest input the decoding target takes: beyond it an input only makes
/// the fuzzer slower, not a different decoder path.
inline constexpr std::size_t max_input_bytes = 1u << 20;

/// Number of ImageFormat values; a fuzz input's first byte modulo this picks
/// the format.
inline constexpr int format_count = 12;

/// Runs `bytes` through decode_image(format), resample and collect_pixels,
/// and aborts with a message when a result breaks what intake relies on: a
/// decoded buffer whose length does not match its size and layout, an image
/// over max_decoded_bytes, a resampled image of the wrong size, a pixel list
/// of the wrong length, or a failure text that is not one of intake's.
void decode_to_pixels(std::span<const std::uint8_t> bytes, ImageFormat format);

}  // namespace hueloom::fuzz
