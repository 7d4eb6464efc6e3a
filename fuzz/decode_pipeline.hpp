// The road of an image's bytes through intake, without the clustering: the
// format's decoder into the resampling sink, which resamples the rows and
// converts them to the pixel list, as the tool runs them. Shared by the
// decoding fuzz targets and the corpus replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "main/intake/decode/formats.hpp"
#include "main/intake/image/decode_limits.hpp"

namespace hueloom::fuzz {

/// Largest input the decoding targets take: beyond it an input only makes
/// the fuzzer slower, not a different decoder path.
inline constexpr std::size_t max_input_bytes = 1u << 20;

/// The limits of the decoding targets: a pixel bound of 512 x 512 (room
/// for SVG's canvas), so that an input declaring a huge size fails at once,
/// where the tool's bound lets a few header bytes cost a buffer of hundreds
/// of megabytes; a memory budget to match.
inline constexpr DecodeLimits fuzz_limits{512u * 512u, 32u << 20};

/// The longer side the decoding targets resample to: converting the
/// 262,144 pixels of the full sampling size takes tens of milliseconds per
/// decoded input under the sanitizers, and the resampler takes the same
/// paths at either size.
inline constexpr std::uint32_t fuzz_side = 32;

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

/// Runs `bytes` through decode_sampled(format), the decoder child's decode,
/// into a ResamplingSink of `limits` resampling to `side` pixels on the
/// longer side (inline, on this thread), then through the child's answer,
/// and aborts with a message when a result breaks what intake relies on: a
/// resampled image of the wrong size, layout or length, a pixel list of the
/// wrong length, or a failure text that is not one of intake's.
void decode_to_pixels(std::span<const std::uint8_t> bytes, ImageFormat format, const DecodeLimits& limits,
                      std::uint32_t side);

}  // namespace hueloom::fuzz
