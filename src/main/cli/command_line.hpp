// The command line: its definition for the parser, the strict reading of
// the counts and the RunOptions built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "main/options/run_options.hpp"

namespace hueloom {

/// The arguments as the parser gave them, before the driver judges them.
struct CommandLine {
  std::vector<std::string> count;  ///< every -c/--count value, in order
  std::vector<std::string> input;  ///< every positional value, in order
  bool quiet = false;
  bool hex = false;
  bool rgb = false;
  bool hsl = false;
  bool lab = false;
  bool dominance = false;
  bool name = false;
  bool contrast = false;              ///< -w/--contrast
  std::string alpha_threshold = "0";  ///< -a/--alpha-threshold, checked by the parser
  bool srgb = false;                  ///< --srgb

  // The palette controls, each checked by the parser.
  std::vector<std::string> exclude;       ///< every --exclude value, in order
  std::optional<std::string> background;  ///< --background
  std::optional<std::string> merge;       ///< --merge
  bool snap = false;                      ///< --snap
  std::string sort = "dominance";         ///< --sort

  // Reproducibility and machine-readable output.
  std::optional<std::string> seed;    ///< the --seed value, checked by read_seed
  std::optional<std::string> format;  ///< the -f value, the name of an output format
  std::optional<std::string> output;
  std::optional<std::string> color;  ///< the --color value: always, never or auto
  bool keep_going = false;

  // Inputs from a list.
  std::optional<std::string> files_from;  ///< the -T value
  bool null_separated = false;            ///< -0

  // Batches.
  std::string jobs = "1";        ///< -j/--jobs, checked by read_jobs
  std::string max_time = "120";  ///< --max-time, checked by read_max_time
  bool progress = false;         ///< --progress
  bool no_progress = false;      ///< --no-progress

  // Limits.
  std::optional<std::string> max_pixels;  ///< --max-pixels, checked by read_amount
  std::optional<std::string> max_memory;  ///< --max-memory, checked by read_amount
};

/// What the parser says: carry on with the arguments, or end now with this
/// exit status.
struct ParseExit {
  int status;
};
using ParseOutcome = std::variant<CommandLine, ParseExit>;

/// Parses the process arguments. Help and version go to standard output
/// (status 0); an error goes to standard error with the usage (status 1).
ParseOutcome parse_command_line(int argc, const char* const* argv);

/// An unsigned 8-bit decimal number: optional "+", one or more digits,
/// at most 255. Nothing else (no "-", no spaces, no empty text).
std::optional<std::uint8_t> read_count(std::string_view text);

/// An unsigned 64-bit decimal number: one or more digits, at most
/// 2^64 - 1. Nothing else (no sign, no spaces, no empty text).
std::optional<std::uint64_t> read_seed(std::string_view text);

/// The most inputs worked on at once that -j accepts.
inline constexpr unsigned max_jobs = 1024;

/// A -j value: one or more decimal digits, at most max_jobs; 0 stands for
/// one job per processor this process may run on. Nothing else.
std::optional<unsigned> read_jobs(std::string_view text);

/// The longest --max-time, in seconds: a day.
inline constexpr unsigned max_time_limit = 86400;

/// A --max-time value: one or more decimal digits, from 1 to
/// max_time_limit seconds. Nothing else.
std::optional<unsigned> read_max_time(std::string_view text);

/// A --max-pixels or --max-memory value: one or more decimal digits, then
/// optionally K, M or G (either case), which multiply by `unit`, `unit`^2
/// or `unit`^3; at least 1 and below 2^64. Nothing else.
std::optional<std::uint64_t> read_amount(std::string_view text, std::uint64_t unit);

/// The processors this process may run on (its affinity mask, as taskset
/// sets it), at least 1 and at most max_jobs.
unsigned available_processors();

/// A CIE94 difference: one or more decimal digits, then optionally "." and
/// one or more digits. Nothing else (no sign, no exponent, no spaces).
std::optional<float> read_delta(std::string_view text);

/// A color: "#RRGGBB" or "RRGGBB" (hexadecimal digits of either case), or a
/// name of the color-name table, in ASCII letters of either case.
std::optional<LAB> read_color(std::string_view text);

/// An --exclude value: COLOR (read_color) or COLOR/DELTA (read_delta),
/// split at the last "/"; DELTA 5 without it.
std::optional<ExcludedColor> read_exclude(std::string_view text);

/// A --background value, "auto" or "auto/DELTA" (read_delta): its DELTA,
/// 10 without it.
std::optional<float> read_background(std::string_view text);

/// The --sort orders by name: dominance, lightness, hue, chroma.
std::optional<SortOrder> read_sort(std::string_view text);

/// The counts read with read_count, or an empty list when any fails.
std::vector<std::uint8_t> read_counts(const std::vector<std::string>& texts);

/// The run's options: counts read and padded with 5 up to the number of
/// inputs, hex on unless only rgb, hsl or lab were asked for, the alpha
/// threshold read with read_count, color as --color says or, without it,
/// never when the environment's NO_COLOR is set and not empty, the format
/// -f names or table (lines with -q), -j 0 made the number of available
/// processors, the palette controls read as the read_* functions say.
RunOptions make_run_options(const CommandLine& command_line);

/// Whether `text` is well-formed UTF-8 (no overlongs, surrogates or values
/// beyond U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace hueloom
