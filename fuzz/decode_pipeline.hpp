// The road of an image's bytes through intake, without the clustering:
// decode, resample, collect the pixel list. Shared by the decoding fuzz
// targets and the corpus replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "main/intake/image/image.hpp"

namespace hueloom::fuzz {

/// Largest input the decoding targets take: beyond it an input only makes
/// the fuzzer slower, not a different decoder path.
inline constexpr std::size_t max_input_bytes = 1u << 20;

/// How many times shorter than the sampling size's the sides are that the
/// decoding targets resample to: 512 / 16 = 32 pixels on the longer side.
/// Converting the 262,144 pixels of the full sampling size takes tens of
/// milliseconds per decoded input under the sanitizers, and the resampler
/// takes the same paths at either size.
inline constexpr std::uint32_t fuzz_size_divisor = 16;

/// A decoding target's input: the format and the image bytes.
struct FuzzImage {
  ImageFormat format;
  std::span<const std::uint8_t> bytes;
};

/// `data` as an input of the target for `formats`: with one format, all of
/// it is the image; with more, its first byte modulo their number picks
/// the format and the rest is the image. Nothing when no image byte is left
/// or `data` is over max_input_bytes.
std::optional<FuzzImage> family_input(std::span<const ImageFormat> formats, const std::uint8_t* data, std::size_t size);

/// Runs `bytes` through decode_image(format), resample to sampled_size()
/// with each side divided by `size_divisor`, and collect_pixels, and aborts
/// with a message when a result breaks what intake relies on: a decoded
/// buffer whose length does not match its size and layout, an image over
/// max_decoded_bytes, a resampled image of the wrong size, a pixel list of
/// the wrong length, or a failure text that is not one of intake's.
void decode_to_pixels(std::span<const std::uint8_t> bytes, ImageFormat format, std::uint32_t size_divisor);

}  // namespace hueloom::fuzz
