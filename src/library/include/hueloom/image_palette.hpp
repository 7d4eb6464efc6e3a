// Palettes of images for programs: from a file, a URL, encoded bytes or a
// buffer of pixels to the palette the command-line tool prints, with its
// texts and color names.
//
// Failures are exceptions (hueloom::Error and a class for each kind): a
// palette call either returns the whole palette or fails with the tool's
// own text, the engine's calls throw already, and a binding for another
// language maps each class to one of its own. Bad options are
// std::invalid_argument.
//
// Everything that computes is out of line: a program that includes these
// headers may be built with any compiler options and gets the tool's bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hueloom/color.hpp"
#include "hueloom/palette.hpp"
#include "hueloom/version.hpp"

/// Marks what the shared library exports; everything else stays inside it.
#define HUELOOM_API __attribute__((visibility("default")))

namespace hueloom {

// --- Options ---

/// The orders a palette can be given, each stable: dominance largest
/// first; lightness by L*, dark first; hue by the HSL hue from 0 to 360,
/// grays first; chroma by C*, most colorful first.
enum class SortOrder { dominance, lightness, hue, chroma };

/// Pixels within `delta` (CIE94 from `color`) of `color` are left out.
struct ExcludedColor {
  LAB color;
  float delta = 5;
};

/// What is done to the pixels and the palette between the resampled image
/// and the result; every control off by default (the command line's
/// --exclude, --background, --merge, --snap and --sort).
struct PaletteControls {
  std::vector<ExcludedColor> exclude;  ///< pixels near these colors are left out
  std::optional<float> background;     ///< the pixels of the border's color within this delta are left out
  std::optional<float> merge;          ///< palette colors closer than it are merged
  bool snap = false;                   ///< each color becomes the image's pixel nearest to it
  SortOrder sort = SortOrder::dominance;
};

class MemoryBudget;

/// The limits one input is decoded within: beyond them the call fails with
/// TooLarge ("Image is too large").
struct Limits {
  /// The most pixels an image's header may declare (16383 x 16383).
  std::uint64_t max_pixels = 16383ull * 16383;
  /// The memory the input may hold for its encoded bytes, its frames and
  /// its library's buffers.
  std::uint64_t max_memory = 1ull << 30;
  /// The wall-clock seconds that the decoding of a HEIF, AVIF, JPEG XL or
  /// SVG input may take, in its child process.
  std::uint32_t max_seconds = 120;
  /// A budget shared by the palettes made at once on several threads
  /// (shared_memory_budget()): an input waits while the others hold what it
  /// needs. None: max_memory for each input alone.
  std::shared_ptr<MemoryBudget> shared_budget;
};

/// The default of the tool's --max-memory: 1 GiB, but at most half of the
/// machine's physical memory.
HUELOOM_API std::uint64_t default_max_memory();

/// A memory budget of `bytes` for Limits::shared_budget.
HUELOOM_API std::shared_ptr<MemoryBudget> shared_memory_budget(std::uint64_t bytes);

struct Options {
  int count = 5;                      ///< colors in the palette, 0 to 255
  std::optional<std::uint64_t> seed;  ///< the draws' seed: the same palette on every run; random without
  int alpha_threshold = 0;            ///< pixels whose resampled alpha is below it are left out, 0 to 255
  Limits limits;
  PaletteControls controls;
  bool srgb = false;                 ///< convert from the image's color profile to sRGB first
  std::uint32_t thumbnail_side = 0;  ///< the longer side of ImagePalette::thumbnail; 0: none
  /// The processors one palette may use (the decoding library's threads,
  /// the resampling thread and the clustering's workers); 0: as many as it
  /// can.
  unsigned processors = 0;
};

// --- Results ---

/// One color of a palette, with every text the tool prints for it.
struct PaletteColor {
  LAB lab;                     ///< the cluster's centroid
  float dominance = 0;         ///< the share of the pixels, 0..1
  RGB rgb;                     ///< the centroid's 8-bit color, or the snapped pixel's
  std::array<float, 3> hsl{};  ///< hue in degrees, saturation and lightness in percent
  std::string hex;             ///< "#C0B5B0"
  std::string rgb_text;        ///< "rgb(192, 181, 176)"
  std::string hsl_text;        ///< "hsl(19, 12.5%, 72.2%)"
  std::string lab_text;        ///< "lab(74.6, 3.2, 4.1)"
  std::string name;            ///< the nearest color name
  float name_difference = 0;   ///< CIE94 from this color to that name's color
  float contrast_white = 1;    ///< the WCAG contrast ratio against white, 1 to 21
  float contrast_black = 1;    ///< the WCAG contrast ratio against black, 1 to 21
  std::string text_color;      ///< "#000000" or "#FFFFFF", whichever reads better on the color
};

/// An 8-bit RGBA picture, rows top to bottom, tightly packed.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct ImagePalette {
  std::vector<PaletteColor> colors;  ///< largest dominance first, unless Options::controls.sort says otherwise
  std::uint64_t elapsed_ms = 0;      ///< conversion, clustering and sorting, as the tool reports it
  Picture thumbnail;                 ///< with Options::thumbnail_side; otherwise empty
  /// With Options::srgb: the description of the profile the pixels were
  /// converted from, none when there was none to apply; and why the
  /// image's profile could not be used, when it could not.
  std::optional<std::string> profile;
  std::optional<std::string> profile_problem;
};

// --- Errors ---

/// A failed input; what() is the tool's text, which it prints after
/// "Problem creating palette: ".
class HUELOOM_API Error : public std::runtime_error {
public:
  enum class Kind {
    unreadable_input,  ///< the file system or standard input: UnreadableInput
    decode,            ///< not an image of a known format, or a damaged one: DecodeError
    too_large,         ///< over a limit, or out of memory: TooLarge
    fetch,             ///< the HTTP client: FetchError
    no_pixels_left,    ///< every pixel was left out (alpha threshold, exclude, background)
  };
  Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

private:
  Kind kind_;
};

class HUELOOM_API UnreadableInput : public Error {
public:
  explicit UnreadableInput(const std::string& message) : Error(Kind::unreadable_input, message) {}
};
class HUELOOM_API DecodeError : public Error {
public:
  explicit DecodeError(const std::string& message) : Error(Kind::decode, message) {}
};
class HUELOOM_API TooLarge : public Error {
public:
  explicit TooLarge(const std::string& message) : Error(Kind::too_large, message) {}
};
class HUELOOM_API FetchError : public Error {
public:
  explicit FetchError(const std::string& message) : Error(Kind::fetch, message) {}
};

// --- Palettes ---

/// The palette of an input as the command line takes one: an http:// or
/// https:// URL, "-" for standard input (read to its end), or a file path
/// (its format from its extension).
HUELOOM_API ImagePalette palette_of(std::string_view input, const Options& options = {});

/// The palette of the file at `path`, its format taken from its extension.
HUELOOM_API ImagePalette palette_of_file(const std::string& path, const Options& options = {});

/// The palette of the image at the http:// or https:// `url`, its format
/// taken from the body's leading bytes.
HUELOOM_API ImagePalette palette_of_url(const std::string& url, const Options& options = {});

/// The palette of an encoded image, its format taken from its leading bytes.
HUELOOM_API ImagePalette palette_of_bytes(std::span<const std::uint8_t> bytes, const Options& options = {});

/// 8-bit pixels: gray, RGB or RGBA (alpha not premultiplied).
enum class PixelFormat { gray, rgb, rgba };

/// A buffer of pixels another program holds; rows top to bottom, each
/// `stride` bytes after the one above it (at least width × channels).
struct PixelView {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  PixelFormat format = PixelFormat::rgb;
};

/// The palette of decoded pixels, resampled as a decoded file is, so that
/// the pixels of a file give that file's palette. std::invalid_argument
/// for a stride shorter than a row or a null buffer.
HUELOOM_API ImagePalette palette_of_pixels(const PixelView& pixels, const Options& options = {});

/// The records of engine entries as the tool reports them, in their order;
/// `exact`, when not empty, holds each entry's RGB, taken in place of the
/// centroid's conversion.
HUELOOM_API std::vector<PaletteColor> palette_colors(std::span<const PaletteEntry> palette,
                                                     std::span<const RGB> exact = {});

/// The color of the name table named `name`, compared without case; none
/// when no color has that name.
HUELOOM_API std::optional<LAB> named_color(std::string_view name);

/// The version of the library the program runs with, "0.1.3" (the headers'
/// is HUELOOM_VERSION).
HUELOOM_API const char* library_version();

}  // namespace hueloom
