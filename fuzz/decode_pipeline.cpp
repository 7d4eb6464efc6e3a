#include "decode_pipeline.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "main/intake/decode/decode.hpp"
#include "main/intake/intake_steps.hpp"
#include "main/intake/resample/resample.hpp"

namespace hueloom::fuzz {
namespace {

[[noreturn]] void broken(ImageFormat format, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", std::string(format_name(format)).c_str(), what.c_str());
  std::abort();
}

std::size_t buffer_bytes(const DecodedImage& image) {
  return std::size_t{image.width} * image.height * static_cast<std::size_t>(channel_count(image.layout)) *
         static_cast<std::size_t>(sample_bytes(image.layout));
}

void check_buffer(const DecodedImage& image, ImageFormat format, const char* stage) {
  if (image.data.size() != buffer_bytes(image)) {
    broken(format, std::string(stage) + " image " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                       " holds " + std::to_string(image.data.size()) + " bytes");
  }
  if (image.data.size() > max_decoded_bytes) broken(format, std::string(stage) + " image is over the size bound");
}

// A decoder's failure must read as one of image intake's texts.
void check_error(const std::string& message, ImageFormat format) {
  const std::string prefix = "Format error decoding " + std::string(format_name(format));
  const std::string_view text = message;
  const bool known = text == prefix || text.starts_with(prefix + ": ") || text == too_large_error().message ||
                     text == insufficient_memory_error().message || text.starts_with("The decoder");
  if (!known) broken(format, "unexpected failure text \"" + message + "\"");
}

/// decode_image(bytes, format), or nothing when the decoder fails; aborts
/// when a failure text is not one of intake's or the image's buffer does
/// not match its size and layout or is over max_decoded_bytes.
std::optional<DecodedImage> decode_checked(std::span<const std::uint8_t> bytes, ImageFormat format) {
  auto decoded = decode_image(bytes, format);
  if (!decoded) {
    check_error(decoded.error().message, format);
    return std::nullopt;
  }
  check_buffer(*decoded, format, "decoded");
  return std::move(decoded).value();
}

}  // namespace

std::optional<FuzzImage> family_input(std::span<const ImageFormat> formats, const std::uint8_t* data,
                                      std::size_t size) {
  const std::size_t skip = formats.size() > 1 ? 1 : 0;
  if (size <= skip || size > max_input_bytes) return std::nullopt;
  const ImageFormat format = skip == 0 ? formats[0] : formats[data[0] % formats.size()];
  return FuzzImage{format, std::span<const std::uint8_t>(data + skip, size - skip)};
}

void decode_to_pixels(std::span<const std::uint8_t> bytes, ImageFormat format, std::uint32_t size_divisor) {
  const std::optional<DecodedImage> decoded = decode_checked(bytes, format);
  if (!decoded) return;
  ImageSize size = sampled_size(decoded->width, decoded->height);
  size.width /= size_divisor;
  size.height /= size_divisor;
  if (size.width == 0 || size.height == 0) return;  // intake fails it with no_pixels_error()
  auto sampled = resample(*decoded, size);
  if (!sampled) {
    check_error(sampled.error().message, format);
    return;
  }
  if (sampled->width != size.width || sampled->height != size.height || sampled->layout != decoded->layout) {
    broken(format, "resampled image has the wrong size or layout");
  }
  check_buffer(*sampled, format, "resampled");
  const std::vector<LAB> pixels = collect_pixels(*sampled);
  if (pixels.size() != std::size_t{size.width} * size.height) broken(format, "pixel list has the wrong length");
}

}  // namespace hueloom::fuzz
