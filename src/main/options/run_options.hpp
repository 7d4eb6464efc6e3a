// The parsed command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hueloom/image_palette.hpp"

namespace hueloom {

/// When color and cursor sequences are written: --color always, never or
/// auto (only to a terminal).
enum class ColorWhen { always, never, automatic };

/// The palette size of an input without a -c value of its own.
inline constexpr std::uint8_t default_count = 5;

struct RunOptions {
  std::vector<std::string> input;   ///< file paths or URLs, in command-line order
  std::vector<std::uint8_t> count;  ///< palette size per input, at least as long as input
  bool quiet = false;               ///< bare lines only
  bool hex = false;                 ///< hex column (on unless only rgb/hsl/lab were asked for)
  bool rgb = false;                 ///< rgb column
  bool hsl = false;                 ///< hsl column
  bool lab = false;                 ///< lab column
  bool dominance = false;           ///< dominance column
  bool name = false;                ///< nearest-name column
  bool contrast = false;            ///< -w: the WCAG contrast columns and the text color
  /// Pixels whose resampled alpha is below it are left out (0: none).
  std::uint8_t alpha_threshold = 0;
  PaletteControls controls;  ///< --exclude, --background, --merge, --snap, --sort
  /// --srgb: pixels are converted from the image's color profile to sRGB.
  bool srgb = false;

  // Reproducibility and machine-readable output.
  std::optional<std::uint64_t> seed;    ///< the seed of every input's draws, when given
  std::string format = "table";         ///< -f: an output format's name; table (lines with -q) without it
  std::optional<std::string> output;    ///< -o: the file that takes standard output's place
  ColorWhen color = ColorWhen::always;  ///< --color, or never when NO_COLOR is set and not empty
  bool keep_going = false;              ///< -k: a failed input does not end the run

  // Inputs from a list.
  std::optional<std::string> files_from;  ///< -T: the list of further inputs ("-": standard input)
  bool null_separated = false;            ///< -0: the list's entries end with NUL bytes, not line feeds

  // Batches.
  unsigned jobs = 1;             ///< -j: inputs worked on at once (0 given: one per processor), at least 1
  std::optional<bool> progress;  ///< --progress or --no-progress; without them, decided by the driver
  /// --max-time: the seconds a decoder child process may take for one input.
  unsigned max_time = 120;

  // Limits.
  /// --max-pixels: an image whose header declares more fails before it is decoded.
  std::uint64_t max_pixels = 16383ull * 16383;
  /// --max-memory: what the run may hold for its inputs' encoded bytes,
  /// frames and libraries' buffers, shared by the jobs.
  std::uint64_t max_memory = 1ull << 30;
};

}  // namespace hueloom
