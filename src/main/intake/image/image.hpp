// Decoded images and what every decoder shares: formats, pixel layouts,
// error texts and the size bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/intake/image/intake_error.hpp"
#include "utils/expected.hpp"

namespace hueloom {

enum class ImageFormat { Png, Jpeg, Gif, WebP, Tiff, Tga, Dds, Bmp, Ico, Hdr, Pnm, Farbfeld, Heif, Avif, Jxl, Svg };

/// The format's name in messages: "Png", "Jpeg", "WebP", ...
std::string_view format_name(ImageFormat format);

/// Sample layouts a decoder may produce. 16-bit samples are stored in host
/// byte order, two bytes each.
enum class PixelLayout { Gray8, GrayAlpha8, Rgb8, Rgba8, Gray16, GrayAlpha16, Rgb16, Rgba16 };

/// Channels per pixel of `layout` (1 to 4).
int channel_count(PixelLayout layout);
/// Bytes per sample of `layout` (1 or 2).
int sample_bytes(PixelLayout layout);

/// A decoded image: rows top to bottom, pixels left to right, tightly packed.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgba8;
  std::vector<std::uint8_t> data;  ///< width * height * channels * sample bytes
};

/// The pixel bound: the largest decoded image, in bytes of its samples. A
/// streamed image is never held whole, so the bound limits its work, not
/// its memory.
inline constexpr std::uint64_t max_decoded_bytes = 512ull << 20;

/// The memory budget of one input: a frame that must be held whole, with
/// the buffers its decoder's library keeps beside it, must fit it, so that
/// with the encoded bytes, the resampler and the pixel list a run stays
/// under 300 MB.
inline constexpr std::uint64_t memory_budget = 200ull << 20;

/// "Format error decoding <Name>: <detail>", or without ": <detail>" when
/// the detail is empty. Control characters in the detail are replaced, so a
/// message never carries terminal sequences taken from the input.
IntakeError format_error(ImageFormat format, std::string_view detail);

/// "Image is too large".
IntakeError too_large_error();
/// "Insufficient memory".
IntakeError insufficient_memory_error();

/// Checks a declared image size against max_decoded_bytes before anything
/// is allocated. Fails with too_large_error().
Expected<std::size_t, IntakeError> checked_image_bytes(std::uint64_t width, std::uint64_t height, PixelLayout layout);

/// A buffer of `width` × `height` pixels of `layout`, zero-filled, after the
/// size check; "Insufficient memory" when the allocation fails.
Expected<DecodedImage, IntakeError> allocate_image(std::uint32_t width, std::uint32_t height, PixelLayout layout);

/// A caller's test of the size a decoder has read from the header, made
/// before any pixel data is decoded: an error ends the decoding with it.
/// An empty function accepts every size.
using SizeCheck = std::function<std::optional<IntakeError>(std::uint32_t width, std::uint32_t height)>;

/// allocate_image() with `check` made between the size bound and the
/// allocation, so that a size the caller refuses costs neither memory nor
/// decoding while "Image is too large" still comes first.
Expected<DecodedImage, IntakeError> allocate_image(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                                   const SizeCheck& check);

}  // namespace hueloom
