/*
 * Turns a raw fuzz input into a format and image bytes, then drives an image through decoder, sink
 * and reply encoding and checks what comes back. A refused image is a normal outcome as long as
 * its message passes check_error. Any other mismatch goes to broken, which aborts so that the run
 * stops on the offending input.
 */
#include "decode_pipeline.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "main/intake/resample/resampling_sink.hpp"
#include "main/intake/sandbox/decoder_child.hpp"
#include "main/intake/sandbox/reply_wire.hpp"

namespace hueloom::fuzz {
namespace {

[[noreturn]] void broken(ImageFormat format, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", std::string(format_name(format)).c_str(), what.c_str());
  std::abort();
}

// A decoder's failure must read as one of image intake's texts.
void check_error(const std::string& message, ImageFormat format) {
  const std::string prefix = "Format error decoding " + std::string(format_name(format));
  const std::string_view text = message;
  // The bare prefix must match whole, or be followed by ": " and a detail, so text run straight
  // onto the format name is rejected.
  const bool known = text == prefix || text.starts_with(prefix + ": ") || text == too_large_error().message ||
                     text == insufficient_memory_error().message || text == no_pixels_error().message ||
                     text.starts_with("The decoder");
  if (!known) broken(format, "unexpected failure text \"" + message + "\"");
}

}  // namespace

// `formats` must not be empty, and the result borrows `data`, so the buffer has to outlive it.
std::optional<FuzzImage> family_input(std::span<const ImageFormat> formats, const std::uint8_t* data,
                                      std::size_t size) {
  const std::size_t skip = formats.size() > 1 ? 1 : 0;
  // Also guards the read of data[0] below. With three formats, a first byte of 7 picks index 7 % 3
  // = 1.
  if (size <= skip || size > max_input_bytes) return std::nullopt;
  const ImageFormat format = skip == 0 ? formats[0] : formats[data[0] % formats.size()];
  return FuzzImage{format, std::span<const std::uint8_t>(data + skip, size - skip)};
}

void decode_to_pixels(std::span<const std::uint8_t> bytes, ImageFormat format, const DecodeLimits& limits,
                      std::uint32_t side) {
  // The decoder child's own decode, and its answer read back as the tool
  // reads it.
  ResamplingSink sink(limits, RowOverlap::Inline, side);
  const std::vector<std::uint8_t> reply = encode_reply(decode_sampled(bytes, format, sink));
  // Two layers: an empty optional means the reply bytes were malformed, while the inner result
  // carries the decode's own success or error.
  const std::optional<SampledResult> answer = decode_reply(reply);
  if (!answer) broken(format, "the answer does not read back");
  const SampledResult& sampled = *answer;
  if (!sampled) return check_error(sampled.error().message, format);
  const ImageSize size = sampled_size(sink.width(), sink.height(), side);
  const DecodedImage& image = sampled->image;
  if (image.width != size.width || image.height != size.height || image.layout != sink.layout()) {
    broken(format, "resampled image has the wrong size or layout");
  }
  // Widened before multiplying. A 32 x 16 result with three one-byte channels has 512 pixels and
  // must hold 1536 bytes.
  const std::size_t pixels = std::size_t{size.width} * size.height;
  if (image.data.size() !=
      pixels * static_cast<std::size_t>(channel_count(image.layout) * sample_bytes(image.layout))) {
    broken(format, "resampled image holds " + std::to_string(image.data.size()) + " bytes");
  }
  if (sampled->pixels.size() != pixels) broken(format, "pixel list has the wrong length");
}

}  // namespace hueloom::fuzz
