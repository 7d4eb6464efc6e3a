// The steps of image intake: input text to encoded bytes, decoded into the
// resampling sink as they are decoded, then clustering and ordering.
#include "main/intake/intake_steps.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

#include <unistd.h>

#include "main/intake/decode/formats.hpp"
#include "main/intake/image/pixel_conversion.hpp"
#include "main/intake/resample/resampling_sink.hpp"
#include "main/intake/source/fetch.hpp"
#include "main/intake/source/read_file.hpp"
#include "utils/os_error.hpp"

namespace hueloom {

namespace {

/// The encoded bytes that `input` names and their format.
struct EncodedImage {
  std::vector<std::uint8_t> bytes;
  ImageFormat format;
};

Expected<EncodedImage, IntakeError> load_url(const std::string& url) {
  HUELOOM_TRY(body, fetch_url(url));
  HUELOOM_TRY(format, format_from_signature(body));
  return EncodedImage{std::move(body), format};
}

Expected<EncodedImage, IntakeError> load_file(const std::string& path) {
  // The file is opened before its name is looked at, so a missing file
  // reports the file-system error whatever its extension.
  HUELOOM_TRY(file, open_file(path));
  HUELOOM_TRY(format, format_from_path(path));
  HUELOOM_TRY(bytes, read_all(file));
  return EncodedImage{std::move(bytes), format};
}

// Standard input, read whole once, its format taken from its leading bytes
// as for a URL. The descriptor is duplicated, so that standard input itself
// stays open.
Expected<EncodedImage, IntakeError> load_stdin() {
  const int fd = ::dup(STDIN_FILENO);
  if (fd < 0) return Unexpected{IntakeError{os_error_text(errno)}};
  HUELOOM_TRY(bytes, read_all(OpenFile(fd)));
  HUELOOM_TRY(format, format_from_signature(bytes));
  return EncodedImage{std::move(bytes), format};
}

Expected<EncodedImage, IntakeError> load_encoded(std::string_view input) {
  if (is_stdin(input)) return load_stdin();
  const std::string text(input);
  return is_url(text) ? load_url(text) : load_file(text);
}

/// Whole milliseconds of `duration`; 0 when it is not positive.
std::uint64_t whole_ms(std::chrono::steady_clock::duration duration) {
  if (duration <= std::chrono::steady_clock::duration::zero()) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

}  // namespace

bool is_stdin(std::string_view input) {
  return input == "-";
}

bool is_url(std::string_view input) {
  return input.starts_with("http://") || input.starts_with("https://");
}

Expected<SampledImage, IntakeError> load_sampled_image(std::string_view input, const DecodeLimits& limits,
                                                       bool to_srgb) {
  HUELOOM_TRY(encoded, load_encoded(input));
  ResamplingSink sink(limits);
  if (to_srgb) sink.convert_to_srgb();
  HUELOOM_TRY_VOID(decode_into(encoded.bytes, encoded.format, sink));
  encoded.bytes = {};  // the encoded bytes are not needed any more
  return sink.finish();
}

void sort_by_dominance(std::vector<PaletteEntry>& palette) {
  std::stable_sort(palette.begin(), palette.end(),
                   [](const PaletteEntry& a, const PaletteEntry& b) { return a.dominance > b.dominance; });
}

void drop_transparent(const DecodedImage& image, std::uint8_t threshold, std::vector<LAB>& pixels) {
  if (threshold == 0 || !has_alpha(image.layout)) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (alpha_at(image, i) >= threshold) pixels[kept++] = pixels[i];
  }
  pixels.resize(kept);
}

Expected<IntakeResult, IntakeError> palette_of_sampled(SampledImage sampled, std::uint8_t count,
                                                       std::uint8_t alpha_threshold,
                                                       std::optional<std::uint64_t> seed) {
  const auto start = std::chrono::steady_clock::now();
  IntakeResult result;
  {
    std::vector<LAB> pixels = std::move(sampled.pixels);
    const bool had_pixels = !pixels.empty();
    drop_transparent(sampled.image, alpha_threshold, pixels);
    if (had_pixels && pixels.empty()) return Unexpected{all_transparent_error()};
    result.palette = seed ? hueloom_pixels(pixels, count, *seed) : hueloom_pixels(pixels, count);
  }
  sort_by_dominance(result.palette);
  // Pixels converted while the image was resampled were timed there: their
  // time is added, so that the elapsed time covers the conversion wherever
  // it ran.
  result.elapsed_ms = whole_ms(std::chrono::steady_clock::now() - start + sampled.conversion_time);
  return result;
}

}  // namespace hueloom
