// The steps of image intake: input text to decoded image, resampling, pixel
// collection, clustering and ordering. Jpeg data is resampled as it is
// decoded; other formats are decoded whole, then resampled.
#include "main/intake/intake_steps.hpp"
#include "main/intake/intake_steps_for_tests.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <unistd.h>

#include "main/intake/decode/decode.hpp"
#include "main/intake/fetch/fetch.hpp"
#include "main/intake/image/pixel_conversion.hpp"
#include "main/intake/image_format.hpp"
#include "main/intake/jpeg_sampled.hpp"
#include "main/intake/read_file.hpp"
#include "main/intake/resample/resample.hpp"
#include "main/intake/sampled_rows.hpp"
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

Expected<DecodedImage, IntakeError> load_image(std::string_view input) {
  HUELOOM_TRY(encoded, load_encoded(input));
  return decode_image(encoded.bytes, encoded.format);
}

Expected<DecodedImage, IntakeError> sample_image(DecodedImage image) {
  const ImageSize size = sampled_size(image.width, image.height);
  if (size.width == 0 || size.height == 0) return Unexpected{no_pixels_error()};
  // At the same size each output sample is its source sample with weight
  // 1 and its neighbours with weight 0: the image as it is.
  if (size.width == image.width && size.height == image.height) return image;
  return resample(image, size);
}

Expected<SampledImage, IntakeError> load_sampled_image(std::string_view input) {
  HUELOOM_TRY(encoded, load_encoded(input));
  if (encoded.format != ImageFormat::Jpeg) {
    ResamplingSink sink;
    HUELOOM_TRY_VOID(decode_into(encoded.bytes, encoded.format, sink));
    encoded.bytes = {};  // the encoded bytes are not needed any more
    return sink.finish();
  }
  auto sampled = decode_jpeg_sampled(encoded.bytes);
  if (sampled && (sampled->image.width == 0 || sampled->image.height == 0)) return Unexpected{no_pixels_error()};
  return sampled;
}

IntakeError no_pixels_error() {
  return IntakeError{"The image has no pixels to sample"};
}

std::vector<LAB> collect_pixels(const DecodedImage& image) {
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  std::vector<LAB> pixels(count);
  auto convert = [&](std::size_t begin, std::size_t end) { convert_pixels(image, begin, end, pixels.data()); };

  // The conversion is the same for every pixel wherever it runs, so the
  // list is split over a few threads; a thread that cannot be started
  // leaves its part to this one.
  constexpr std::size_t pixels_per_thread = 32768;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t parts = std::clamp<std::size_t>(count / pixels_per_thread, 1, std::min<std::size_t>(cores, 4));
  const std::size_t part = (count + parts - 1) / parts;
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < parts; ++t) {
    const std::size_t begin = std::min(count, t * part), end = std::min(count, (t + 1) * part);
    try {
      threads.emplace_back(convert, begin, end);
    } catch (const std::system_error&) {
      convert(begin, end);
    }
  }
  convert(0, std::min(count, part));
  for (std::thread& t : threads) t.join();
  return pixels;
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

IntakeError all_transparent_error() {
  return IntakeError{"Every pixel is below the alpha threshold"};
}

Expected<IntakeResult, IntakeError> palette_of_sampled(SampledImage sampled, std::uint8_t count,
                                                       std::uint8_t alpha_threshold,
                                                       std::optional<std::uint64_t> seed) {
  const auto start = std::chrono::steady_clock::now();
  IntakeResult result;
  {
    std::vector<LAB> pixels = sampled.pixels ? std::move(*sampled.pixels) : collect_pixels(sampled.image);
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
