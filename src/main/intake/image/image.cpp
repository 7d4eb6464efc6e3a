// Format names, error texts and the size bound shared by the decoders.
#include "main/intake/image/image.hpp"

#include <new>
#include <utility>

namespace hueloom {

std::string_view format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "Png";
    case ImageFormat::Jpeg: return "Jpeg";
    case ImageFormat::Gif: return "Gif";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Tiff: return "Tiff";
    case ImageFormat::Tga: return "Tga";
    case ImageFormat::Dds: return "Dds";
    case ImageFormat::Bmp: return "Bmp";
    case ImageFormat::Ico: return "Ico";
    case ImageFormat::Hdr: return "Hdr";
    case ImageFormat::Pnm: return "Pnm";
    case ImageFormat::Farbfeld: return "Farbfeld";
    case ImageFormat::Heif: return "Heif";
    case ImageFormat::Avif: return "Avif";
    case ImageFormat::Jxl: return "Jxl";
    case ImageFormat::Svg: return "Svg";
  }
  // Reached only by a value outside the enum. The switch has no default, which lets a compiler
  // warn when a new format lacks a name.
  return "Unknown";
}

int channel_count(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Gray8:
    case PixelLayout::Gray16: return 1;
    case PixelLayout::GrayAlpha8:
    case PixelLayout::GrayAlpha16: return 2;
    case PixelLayout::Rgb8:
    case PixelLayout::Rgb16: return 3;
    case PixelLayout::Rgba8:
    case PixelLayout::Rgba16: return 4;
  }
  return 4;
}

int sample_bytes(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Gray16:
    case PixelLayout::GrayAlpha16:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgba16: return 2;
    default: return 1;
  }
}

IntakeError format_error(ImageFormat format, std::string_view detail) {
  std::string message = "Format error decoding ";
  message += format_name(format);
  if (!detail.empty()) {
    message += ": ";
    for (char c : detail) {
      // Where char is signed, bytes from 0x80 up would be negative and pass the < 0x20 test; the
      // cast keeps UTF-8 text intact while ESC (0x1B) becomes '?'.
      const auto u = static_cast<unsigned char>(c);
      message += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
  }
  return IntakeError{message};
}

IntakeError too_large_error() {
  return IntakeError{"Image is too large"};
}

IntakeError insufficient_memory_error() {
  return IntakeError{"Insufficient memory"};
}

Expected<std::size_t, IntakeError> checked_image_bytes(std::uint64_t width, std::uint64_t height, PixelLayout layout) {
  const std::uint64_t pixel_bytes = static_cast<std::uint64_t>(channel_count(layout) * sample_bytes(layout));
  // Each factor is checked against the bound before it is multiplied, so
  // the products cannot overflow.
  if (width > max_decoded_bytes || height > max_decoded_bytes) return Unexpected{too_large_error()};
  const std::uint64_t row = width * pixel_bytes;
  // Dividing the bound avoids forming an oversized product, and row != 0 guards the division when
  // the width is zero, which yields 0 bytes. For Rgba8 at width 16384, row is 65536 and the
  // quotient 8192, so height 8192 passes and 8193 is refused.
  if (row > max_decoded_bytes || (row != 0 && height > max_decoded_bytes / row)) {
    return Unexpected{too_large_error()};
  }
  return static_cast<std::size_t>(row * height);
}

Expected<DecodedImage, IntakeError> allocate_image(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  HUELOOM_TRY(bytes, checked_image_bytes(width, height, layout));
  // Starts with no pixel data, so that the large allocation happens in the resize inside the try
  // block; resize also zero-fills the new bytes.
  DecodedImage image{width, height, layout, {}};
  try {
    image.data.resize(bytes);
  } catch (const std::bad_alloc&) {
    return Unexpected{insufficient_memory_error()};
  }
  return image;
}

Expected<DecodedImage, IntakeError> allocate_image(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                                   const SizeCheck& check) {
  // Only the verdict matters here; the byte count is computed again by the allocate_image call at
  // the end.
  HUELOOM_TRY_VOID(checked_image_bytes(width, height, layout));
  // Calling an empty std::function would throw, so it is tested first.
  if (check) {
    if (std::optional<IntakeError> refused = check(width, height)) return Unexpected{std::move(*refused)};
  }
  // The three-argument overload does the allocation, reached only once both the bound and the
  // caller have accepted the size.
  return allocate_image(width, height, layout);
}

}  // namespace hueloom
