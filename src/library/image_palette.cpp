// Palettes of images for programs: the library's interface over image
// intake, the color-name table and the color records.
#include "hueloom/image_palette.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "library/contrast.hpp"
#include "main/intake/image/memory_budget.hpp"
#include "main/intake/intake.hpp"
#include "main/intake/intake_steps.hpp"
#include "utils/color_name_table.hpp"

namespace hueloom {
namespace {

// Turns the failure values of intake into the public exception classes. The switch has no default,
// so a compiler can warn when a new kind is not handled; decode leaves the switch for the throw at
// the end.
[[noreturn]] void throw_intake_error(IntakeError error) {
  switch (error.kind) {
    case IntakeFailure::unreadable: throw UnreadableInput(error.message);
    case IntakeFailure::fetch: throw FetchError(error.message);
    case IntakeFailure::too_large: throw TooLarge(error.message);
    // This kind has no subclass, so callers recognize it by kind().
    case IntakeFailure::no_pixels: throw Error(Error::Kind::no_pixels_left, error.message);
    case IntakeFailure::decode: break;
  }
  throw DecodeError(error.message);
}

/// `value` as a byte, or std::invalid_argument naming `what`.
std::uint8_t checked_byte(int value, const char* what) {
  // The range is tested on the int, since the cast would wrap: 256 would become 0 without a word.
  if (value < 0 || value > 255) {
    throw std::invalid_argument(std::string(what) + " must be a number from 0 to 255, not " + std::to_string(value));
  }
  return static_cast<std::uint8_t>(value);
}

/// The options as intake takes them, checked before any input is read.
struct Checked {
  // `limits` may point to a budget it does not own, so a Checked must not outlive the Options it
  // was made from.
  std::uint8_t count;
  std::uint8_t alpha_threshold;
  DecodeLimits limits;
  RowOverlap overlap = RowOverlap::Thread;
};

/// The options checked, and the processors given to the calling thread: a
/// palette with one processor resamples its rows itself, and its clustering
/// takes workers only for the processors beyond the calling thread's.
Checked checked(const Options& options) {
  // Both numbers are checked before the worker setting below is touched, so a call with bad
  // options leaves it as it was. Of two bad values, count is the one reported.
  Checked out{checked_byte(options.count, "count"), checked_byte(options.alpha_threshold, "alpha_threshold"), {}};
  out.limits.max_pixels = options.limits.max_pixels;
  out.limits.max_memory = options.limits.max_memory;
  out.limits.max_seconds = options.limits.max_seconds;
  // A plain pointer: the shared_ptr in the caller's options keeps the budget alive during the
  // call. It is null when no budget is shared.
  out.limits.budget = options.limits.shared_budget.get();
  out.limits.threads = options.processors;
  // With 4 processors the rows get their own thread and the clustering 3 workers; with 1 it is
  // Inline and 0 workers. The setting is made in the 0 case too, so that a smaller number from an
  // earlier call does not linger.
  if (options.processors > 0) {
    out.overlap = options.processors >= 2 ? RowOverlap::Thread : RowOverlap::Inline;
    set_palette_workers(options.processors - 1);
  } else {
    set_palette_workers(max_palette_workers);
  }
  return out;
}

// The common end of every input path: text, encoded bytes and raw pixels all arrive here as a
// sampled image or an error. Failures of sampling and of clustering leave through the same
// throw_intake_error.
ImagePalette palette_of_sampled_image(Expected<SampledImage, IntakeError> sampled, const Options& options,
                                      const Checked& checked) {
  if (!sampled) throw_intake_error(std::move(sampled).error());
  auto result = palette_of_image(std::move(*sampled), checked.count, checked.alpha_threshold, options.seed,
                                 options.controls, options.thumbnail_side);
  if (!result) throw_intake_error(std::move(result).error());
  ImagePalette out;
  // `exact` runs parallel to the palette; when it is empty, each color is converted from its
  // centroid instead.
  out.colors = palette_colors(result->palette, result->exact);
  out.elapsed_ms = result->elapsed_ms;
  // Without a thumbnail the result keeps its default Picture of 0 by 0.
  if (result->thumbnail.width > 0 && result->thumbnail.height > 0) {
    out.thumbnail = Picture{result->thumbnail.width, result->thumbnail.height, std::move(result->thumbnail.data)};
  }
  out.profile = std::move(result->profile.applied);
  out.profile_problem = std::move(result->profile.problem);
  return out;
}

// Shared by the path, URL and free-text calls, which differ in `kind` alone. The options are
// checked first, so a bad one fails before the input is opened.
ImagePalette palette_of_text(std::string_view input, const Options& options, InputKind kind) {
  const Checked c = checked(options);
  // The input's hold on the budget keeps the resampled image's charge until
  // its palette is made.
  std::optional<MemoryBudget> own_budget;
  // A private budget of max_memory is made just when none is shared. It is declared before the
  // hold, and so destroyed after it, because the hold refers to it.
  MemoryHold hold(c.limits.budget != nullptr ? *c.limits.budget : own_budget.emplace(c.limits.max_memory),
                  !is_stdin(input) || kind != InputKind::by_text);
  return palette_of_sampled_image(load_sampled_image(input, c.limits, options.srgb, kind, c.overlap, &hold), options,
                                  c);
}

// rgb leaves the switch for the final return, so that every path returns a value.
PixelLayout layout_of(PixelFormat format) {
  switch (format) {
    case PixelFormat::gray: return PixelLayout::Gray8;
    case PixelFormat::rgba: return PixelLayout::Rgba8;
    case PixelFormat::rgb: break;
  }
  return PixelLayout::Rgb8;
}

// Two sources feed one record: hex, HSL and contrast come from `rgb`, while the LAB values and the
// name come from the centroid. When `rgb` is an exact pixel color, the two can differ slightly.
PaletteColor palette_color(const PaletteEntry& entry, RGB rgb) {
  const HSL hsl = HSL::from_rgb(rgb);
  const ColorNameTable& names = ColorNameTable::get();
  const LAB::Nearest nearest = entry.centroid.nearest(names.colors);
  // For white the luminance is 1, giving ratios of 1 against white and 21 against black, hence
  // black text.
  const Contrast contrast = contrast_of(rgb);
  PaletteColor color;
  color.lab = entry.centroid;
  color.dominance = entry.dominance;
  color.rgb = rgb;
  // The products of to_string(HSL), so that the digits are the table's.
  color.hsl = {hsl.h * 360.0f, hsl.s * 100.0f, hsl.l * 100.0f};
  color.hex = rgb.hex();
  color.rgb_text = to_string(rgb);
  color.hsl_text = to_string(hsl);
  color.lab_text = to_string(entry.centroid);
  // The table's names and colors share their indices, so the position of the nearest color also
  // finds its name.
  color.name = names.names[nearest.index];
  color.name_difference = nearest.difference;
  color.contrast_white = contrast.white;
  color.contrast_black = contrast.black;
  color.text_color = std::string(contrast.text_color);
  return color;
}

}  // namespace

// The public header just declares MemoryBudget, so programs get one through this function and hand
// it on without seeing its definition.
std::shared_ptr<MemoryBudget> shared_memory_budget(std::uint64_t bytes) {
  return std::make_shared<MemoryBudget>(bytes);
}

ImagePalette palette_of(std::string_view input, const Options& options) {
  return palette_of_text(input, options, InputKind::by_text);
}

// The kind is fixed here instead of being worked out from the text, as palette_of does.
ImagePalette palette_of_file(const std::string& path, const Options& options) {
  return palette_of_text(path, options, InputKind::file);
}

ImagePalette palette_of_url(const std::string& url, const Options& options) {
  return palette_of_text(url, options, InputKind::url);
}

// The caller's bytes are read in place through the span and must stay valid until the call
// returns.
ImagePalette palette_of_bytes(std::span<const std::uint8_t> bytes, const Options& options) {
  const Checked c = checked(options);
  return palette_of_sampled_image(sample_encoded(bytes, c.limits, options.srgb), options, c);
}

ImagePalette palette_of_pixels(const PixelView& pixels, const Options& options) {
  const Checked c = checked(options);
  const std::size_t channels = pixels.format == PixelFormat::gray ? 1 : pixels.format == PixelFormat::rgb ? 3 : 4;
  // An empty picture skips both checks, so a null buffer is no std::invalid_argument here when a
  // side is 0; sample_pixels decides what becomes of it.
  if (pixels.width > 0 && pixels.height > 0) {
    if (pixels.data == nullptr) throw std::invalid_argument("pixels: no buffer");
    // A longer stride is padding and allowed: 100 RGB pixels need at least 300 bytes, and 304
    // passes.
    if (pixels.stride < std::size_t{pixels.width} * channels) {
      throw std::invalid_argument("pixels: a row stride of " + std::to_string(pixels.stride) +
                                  " bytes is shorter than a row");
    }
  }
  return palette_of_sampled_image(
      sample_pixels(pixels.data, pixels.width, pixels.height, pixels.stride, layout_of(pixels.format), c.limits),
      options, c);
}

std::vector<PaletteColor> palette_colors(std::span<const PaletteEntry> palette, std::span<const RGB> exact) {
  std::vector<PaletteColor> colors;
  colors.reserve(palette.size());
  for (std::size_t i = 0; i < palette.size(); ++i) {
    // A non-empty `exact` must hold at least as many colors as the palette, in the same order,
    // since it is read by the same index.
    colors.push_back(palette_color(palette[i], exact.empty() ? RGB::from_lab(palette[i].centroid) : exact[i]));
  }
  return colors;
}

std::optional<LAB> named_color(std::string_view name) {
  // Folds just the ASCII letters, whatever the locale; other bytes have to match exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const ColorNameTable& table = ColorNameTable::get();
  for (std::size_t i = 0; i < table.names.size(); ++i) {
    // Giving both ends makes std::equal compare lengths too, so "blue" does not match a longer
    // name that begins with it. If a name occurs twice, the first in table order wins.
    if (std::equal(name.begin(), name.end(), table.names[i].begin(), table.names[i].end(),
                   [&](char a, char b) { return lower(a) == lower(b); })) {
      return table.colors[i];
    }
  }
  return std::nullopt;
}

const char* library_version() {
  // The macro is expanded when the library is built, so this can differ from the HUELOOM_VERSION
  // that a program was compiled with.
  return HUELOOM_VERSION;
}

}  // namespace hueloom
