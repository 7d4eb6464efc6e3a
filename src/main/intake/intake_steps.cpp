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
#include "main/intake/image/memory_budget.hpp"
#include "main/intake/image/pixel_conversion.hpp"
#include "main/intake/palette_controls.hpp"
#include "main/intake/resample/resampling_sink.hpp"
#include "main/intake/sandbox/decoder_child.hpp"
#include "main/intake/sandbox/decoder_process.hpp"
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

/// `error`, an error of the step `kind` names, unless it is the check of the
/// leading bytes' ("The image format could not be determined").
IntakeError failed_in(IntakeError error, IntakeFailure kind) {
  if (error.kind == IntakeFailure::decode && error.message != undetermined_format_error().message) error.kind = kind;
  return error;
}

/// A check of the leading bytes that fails as soon as they show data of no
/// known format, for sources whose format is taken from their bytes.
Expected<bool, IntakeError> known_signature(std::span<const std::uint8_t> leading, bool complete) {
  HUELOOM_TRY(format, format_from_leading_bytes(leading, complete));
  return format.has_value();
}

Expected<EncodedImage, IntakeError> load_url(const std::string& url, MemoryHold& hold) {
  auto body = fetch_url(url, ByteArrival(&hold, known_signature));
  if (!body) return Unexpected{failed_in(std::move(body).error(), IntakeFailure::fetch)};
  HUELOOM_TRY(format, format_from_signature(*body));
  return EncodedImage{std::move(*body), format};
}

Expected<EncodedImage, IntakeError> load_file(const std::string& path, MemoryHold& hold) {
  // The file is opened before its name is looked at, so a missing file
  // reports the file-system error whatever its extension.
  auto file = open_file(path);
  if (!file) return Unexpected{failed_in(std::move(file).error(), IntakeFailure::unreadable)};
  HUELOOM_TRY(format, format_from_path(path));
  auto bytes = read_all(*file, max_file_bytes, ByteArrival(&hold, {}));
  if (!bytes) return Unexpected{failed_in(std::move(bytes).error(), IntakeFailure::unreadable)};
  return EncodedImage{std::move(*bytes), format};
}

// Standard input, read whole once, its format taken from its leading bytes
// as for a URL. The descriptor is duplicated, so that standard input itself
// stays open.
Expected<EncodedImage, IntakeError> load_stdin(MemoryHold& hold) {
  const int fd = ::dup(STDIN_FILENO);
  if (fd < 0) return Unexpected{IntakeError{os_error_text(errno), IntakeFailure::unreadable}};
  auto bytes = read_all(OpenFile(fd), max_file_bytes, ByteArrival(&hold, known_signature));
  if (!bytes) return Unexpected{failed_in(std::move(bytes).error(), IntakeFailure::unreadable)};
  HUELOOM_TRY(format, format_from_signature(*bytes));
  return EncodedImage{std::move(*bytes), format};
}

Expected<EncodedImage, IntakeError> load_encoded(std::string_view input, InputKind kind, MemoryHold& hold) {
  const std::string text(input);
  if (kind == InputKind::file) return load_file(text, hold);
  if (kind == InputKind::url) return load_url(text, hold);
  if (is_stdin(input)) return load_stdin(hold);
  return is_url(text) ? load_url(text, hold) : load_file(text, hold);
}

/// The image of `format` in `bytes`, decoded and resampled in a child
/// process. The child's share of the memory (child_share(): what its header
/// declares the decode needs, at most what the budget has beside what the
/// input holds) is taken from `hold` before the child starts, waiting while
/// the other inputs hold it, and given back when the child has ended; then
/// only the resampled image's charge is kept, as in process.
Expected<SampledImage, IntakeError> sample_in_child(std::span<const std::uint8_t> bytes, ImageFormat format,
                                                    const DecodeLimits& limits, bool to_srgb, MemoryHold* hold,
                                                    std::vector<std::uint8_t>* owned) {
  DecodeLimits child = limits;
  const std::uint64_t room = hold != nullptr ? hold->budget().size() - hold->held() : limits.max_memory;
  child.max_memory = child_share(bytes, format, limits.threads, room);
  if (hold != nullptr) HUELOOM_TRY_VOID(hold->take(child.max_memory));
  auto sampled = decode_in_child(bytes, format, child, to_srgb, owned);
  if (hold != nullptr) {
    const std::uint64_t working =
        sampled ? sampled_working_bytes({sampled->image.width, sampled->image.height}, sampled->image.layout) : 0;
    hold->give_back(hold->held() - std::min(hold->held(), working));
  }
  return sampled;
}

/// The image of `format` in `bytes`, resampled. The libraries loaded at run
/// time decode in a child process, which the kernel bounds; the tool's own
/// decoders here, their frames charged to `hold` when there is one. Once
/// decoded, only the resampled image's charge is kept, and `owned` (when
/// given: the vector that holds `bytes`) is freed before the last rows are
/// resampled.
Expected<SampledImage, IntakeError> sample_of_format(std::span<const std::uint8_t> bytes, ImageFormat format,
                                                     const DecodeLimits& limits, bool to_srgb, RowOverlap overlap,
                                                     MemoryHold* hold, std::vector<std::uint8_t>* owned) {
  if (decoded_in_child(format)) return sample_in_child(bytes, format, limits, to_srgb, hold, owned);
  ResamplingSink sink(limits, overlap, sample_side, hold);
  if (to_srgb) sink.convert_to_srgb();
  HUELOOM_TRY_VOID(decode_into(bytes, format, sink));
  if (owned != nullptr) *owned = std::vector<std::uint8_t>();  // the encoded bytes are not needed any more
  const std::uint64_t working = sink.working_bytes();
  auto sampled = sink.finish();
  // The encoded bytes, the frames and the library are freed.
  if (sampled && hold != nullptr) hold->give_back(hold->held() - working);
  return sampled;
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

Expected<SampledImage, IntakeError> load_sampled_image(std::string_view input, const DecodeLimits& limits, bool to_srgb,
                                                       InputKind kind, RowOverlap overlap, MemoryHold* hold) {
  std::optional<MemoryBudget> own_budget;
  std::optional<MemoryHold> own_hold;
  if (hold == nullptr) {
    MemoryBudget& budget = limits.budget != nullptr ? *limits.budget : own_budget.emplace(limits.max_memory);
    // Standard input cannot be read again; a file or URL can, when the
    // run's budget tells this input to give its memory back and start over.
    hold = &own_hold.emplace(budget, !is_stdin(input));
  }
  for (;;) {
    auto sampled = [&]() -> Expected<SampledImage, IntakeError> {
      HUELOOM_TRY(encoded, load_encoded(input, kind, *hold));
      return sample_of_format(encoded.bytes, encoded.format, limits, to_srgb, overlap, hold, &encoded.bytes);
    }();
    if (sampled || !hold->evicted()) return sampled;
    hold->restart();
  }
}

Expected<SampledImage, IntakeError> sample_encoded(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
                                                   bool to_srgb) {
  HUELOOM_TRY(format, format_from_signature(bytes));
  return sample_of_format(bytes, format, limits, to_srgb, RowOverlap::Thread, nullptr, nullptr);
}

Expected<SampledImage, IntakeError> sample_pixels(const std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                                                  std::size_t stride, PixelLayout layout, const DecodeLimits& limits) {
  ResamplingSink sink(limits);
  HUELOOM_TRY_VOID(sink.start(width, height, layout));
  RowWriter rows(sink);
  const std::size_t row_bytes = sink.row_bytes();
  for (std::uint32_t y = 0; y < height; ++y) {
    std::copy_n(data + y * stride, row_bytes, rows.row());
    rows.next();
  }
  rows.flush();
  return sink.finish();
}

void sort_by_dominance(std::vector<PaletteEntry>& palette) {
  std::stable_sort(palette.begin(), palette.end(),
                   [](const PaletteEntry& a, const PaletteEntry& b) { return a.dominance > b.dominance; });
}

std::optional<IntakeError> select_pixels(const DecodedImage& image, std::uint8_t alpha_threshold,
                                         const PaletteControls& controls, std::vector<LAB>& pixels,
                                         std::vector<std::uint32_t>& origin) {
  const bool transparent = alpha_threshold != 0 && has_alpha(image.layout);
  if (pixels.empty() || (!transparent && controls.exclude.empty() && !controls.background)) return std::nullopt;
  std::vector<bool> left_out(pixels.size(), false);
  const auto nothing_left = [&] { return std::find(left_out.begin(), left_out.end(), false) == left_out.end(); };
  if (transparent) {
    for (std::size_t i = 0; i < pixels.size(); ++i) left_out[i] = alpha_at(image, i) < alpha_threshold;
    if (nothing_left()) return all_transparent_error();
  }
  if (!controls.exclude.empty()) {
    mark_excluded(pixels, controls.exclude, left_out);
    if (nothing_left()) return all_excluded_error();
  }
  if (controls.background) {
    mark_background(image, pixels, *controls.background, left_out);
    if (nothing_left()) return all_background_error();
  }
  if (std::find(left_out.begin(), left_out.end(), true) == left_out.end()) return std::nullopt;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (left_out[i]) continue;
    pixels[kept++] = pixels[i];
    if (controls.snap) origin.push_back(static_cast<std::uint32_t>(i));
  }
  pixels.resize(kept);
  return std::nullopt;
}

Expected<IntakeResult, IntakeError> palette_of_sampled(SampledImage sampled, std::uint8_t count,
                                                       std::uint8_t alpha_threshold, std::optional<std::uint64_t> seed,
                                                       const PaletteControls& controls) {
  const auto start = std::chrono::steady_clock::now();
  IntakeResult result;
  {
    std::vector<LAB> pixels = std::move(sampled.pixels);
    std::vector<std::uint32_t> origin;
    if (auto error = select_pixels(sampled.image, alpha_threshold, controls, pixels, origin)) {
      return Unexpected{std::move(*error)};
    }
    result.palette = seed ? hueloom_pixels(pixels, count, *seed) : hueloom_pixels(pixels, count);
    sort_by_dominance(result.palette);
    if (controls.merge) merge_close_colors(result.palette, *controls.merge);
    if (controls.snap && !pixels.empty()) {
      result.exact = snap_to_pixels(result.palette, pixels, origin, sampled.image);
    }
  }
  if (controls.sort != SortOrder::dominance) sort_palette(result.palette, result.exact, controls.sort);
  // Pixels converted while the image was resampled were timed there: their
  // time is added, so that the elapsed time covers the conversion wherever
  // it ran.
  result.elapsed_ms = whole_ms(std::chrono::steady_clock::now() - start + sampled.conversion_time);
  return result;
}

}  // namespace hueloom
