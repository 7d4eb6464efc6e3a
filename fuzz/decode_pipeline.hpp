// The road of an image's bytes through intake, without the clustering:
// decode, resample to the sampling size, collect the pixel list. Shared by
// the decoding fuzz targets and the corpus replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom::fuzz {

/// Largest input the decoding target takes: beyond it an input only makes
/// the fuzzer slower, not a different decoder path.
inline constexpr std::size_t max_input_bytes = 1u << 20;

/// Number of ImageFormat values; a fuzz input's first byte modulo this picks
/// the format.
inline constexpr int format_count = 16;

/// A decoding target's input: the format its first byte picks and the image
/// bytes after it.
struct FuzzImage {
  ImageFormat format;
  std::span<const std::uint8_t> bytes;
};

/// `data` split into a FuzzImage; nothing when it is empty or over
/// max_input_bytes.
std::optional<FuzzImage> split_input(const std::uint8_t* data, std::size_t size);

/// decode_image(bytes, format), or nothing when the decoder fails; aborts
/// with a message when a failure text is not one of intake's or the image's
/// buffer does not match its size and layout or is over max_decoded_bytes.
std::optional<DecodedImage> decode_checked(std::span<const std::uint8_t> bytes, ImageFormat format);

/// Runs `bytes` through decode_image(format), resample and collect_pixels,
/// and aborts with a message when a result breaks what intake relies on: a
/// decoded buffer whose length does not match its size and layout, an image
/// over max_decoded_bytes, a resampled image of the wrong size, a pixel list
/// of the wrong length, or a failure text that is not one of intake's.
void decode_to_pixels(std::span<const std::uint8_t> bytes, ImageFormat format);

}  // namespace hueloom::fuzz
