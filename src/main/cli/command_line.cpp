/*
 * Turns the process arguments into a CommandLine and then into RunOptions, in two passes over the
 * same text. parse_command_line binds the parser's options to the fields of a CommandLine, where
 * values stay strings; most validators call the read_* functions just to accept or refuse them.
 * make_run_options later calls the same readers again to get the numbers, so a rule changed in a
 * reader changes both passes. The readers take whole strings and return nullopt for whatever they
 * do not accept. Counts are the exception: the parser stores them unchecked.
 */
#include "main/cli/command_line.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include <sched.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <utf8proc.h>

#include "hueloom/image_palette.hpp"
#include "main/cli/version.hpp"
#include "main/report/report.hpp"
#include "main/term/output.hpp"

namespace hueloom {
namespace {

constexpr char author[] = "The hueloom authors";

// The usage line of the parser's help, repeated under an error message.
std::string usage_of(const CLI::App& app) {
  const std::string help = app.help();
  const std::size_t start = help.find("Usage:");
  if (start == std::string::npos) return {};
  // When the usage line is the last one and has no line feed, find gives npos and the oversized
  // length makes substr stop at the end of the help.
  return help.substr(start, help.find('\n', start) - start);
}

std::string failure_text(const CLI::App* app, const CLI::Error& error) {
  return "error: " + std::string(error.what()) + "\n\n" + usage_of(*app) + "\n\nFor more information, try --help.\n";
}

// -a: a number from 0 to 255, read as counts are; anything else is a
// usage error.
void define_alpha_threshold(CLI::App& app, CommandLine& out) {
  // A validator answers with an empty string for acceptance and with the error message otherwise.
  // Since read_count does the reading, "+12" passes and "256" does not.
  const CLI::Validator alpha_value(
      [](const std::string& text) { return read_count(text) ? std::string() : "must be a number from 0 to 255"; },
      "0..255");
  app.add_option("-a,--alpha-threshold", out.alpha_threshold,
                 "Leave out pixels whose alpha, after resampling, is below ALPHA (0 to 255; default 0)")
      ->type_name("ALPHA")
      ->check(alpha_value);
}

// A validator from a reader: `message` unless `read` accepts the text.
template <class Read>
CLI::Validator accepting(Read read, std::string message) {
  // The reader and the message are captured by value because the validator is called during
  // parsing, long after this function has returned. The test asks whether the optional holds
  // something, not what: "0" for --merge holds 0.0 and is accepted.
  return CLI::Validator([read, message](const std::string& text) { return read(text) ? std::string() : message; }, "");
}

// What is wrong with an --exclude value, or "" when nothing is.
std::string exclude_problem(const std::string& text) {
  // read_exclude can fail in two places, the color or the DELTA, so once the color reads well on
  // its own the DELTA must be at fault. "white/x" gets the DELTA message, while "#12/5" gets the
  // one that quotes "#12". Without a slash, rfind gives npos and the whole text is the color.
  if (read_exclude(text)) return {};
  const std::string color = text.substr(0, text.rfind('/'));
  if (!read_color(color)) return "\"" + printable_text(color) + "\" is not #RRGGBB, RRGGBB or a color name";
  return "DELTA, after the \"/\", must be a number of 0 or more";
}

// --exclude, --background, --merge, --snap and --sort: which pixels are
// clustered and what is done to the palette.
void define_palette_controls(CLI::App& app, CommandLine& out) {
  app.add_option("--exclude", out.exclude,
                 "Leave out pixels within DELTA (CIE94, default 5) of COLOR, #RRGGBB, RRGGBB or a color name; "
                 "may be given again (--exclude white --exclude '#336699/8')")
      ->type_name("COLOR[/DELTA]")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(CLI::Validator(exclude_problem, ""));
  app.add_option("--background", out.background,
                 "Leave out the background: pixels joined to the border through pixels within DELTA "
                 "(default 10) of its most common color (--background auto/15)")
      ->type_name("auto[/DELTA]")
      ->check(accepting(read_background, "must be auto or auto/DELTA, DELTA a number of 0 or more"));
  app.add_option("--merge", out.merge,
                 "Merge palette colors closer than DELTA (CIE94); fewer colors may remain (--merge 10)")
      ->type_name("DELTA")
      ->check(accepting(read_delta, "must be a number of 0 or more"));
  app.add_flag("--snap", out.snap, "Report each color as the image's own pixel nearest to it: #FFFFFF, not #FEFFFE");
  // These names have to match those in read_sort. One accepted here but unknown there would fall
  // back to dominance in make_run_options without an error.
  app.add_option("--sort", out.sort, "Order of the colors: dominance (default), lightness, hue or chroma (--sort hue)")
      ->type_name("ORDER")
      ->check(CLI::IsMember({"dominance", "lightness", "hue", "chroma"}));
}

// The options for reproducible and machine-readable output.
void define_interchange_options(CLI::App& app, CommandLine& out) {
  // Seeds go through read_seed, which, unlike read_count, refuses a leading "+".
  const CLI::Validator seed_number(
      [](const std::string& text) { return read_seed(text) ? std::string() : "not a number from 0 to 2^64-1"; }, "",
      "seed");
  app.add_option("--seed", out.seed, "Seed the color draws: the same palette on every run")
      ->type_name("N")
      ->check(seed_number);
  // The accepted names are taken from output_formats(), so a format added there is accepted by -f
  // with no change here.
  std::vector<std::string> formats;
  for (const OutputFormat& format : output_formats()) formats.emplace_back(format.name);
  app.add_option("-f,--format", out.format,
                 "Output format (default: table, or lines with -q): -f ase -o palette.ase, -f html -o palettes.html")
      ->type_name("FORMAT")
      ->check(CLI::IsMember(formats));
  app.add_option("-o,--output", out.output, "Write the output to this file instead of standard output")
      ->type_name("PATH");
  app.add_option("--color", out.color, "When to write color and cursor sequences (default: always)")
      ->type_name("WHEN")
      ->check(CLI::IsMember({"always", "never", "auto"}));
  app.add_flag("-k,--keep-going", out.keep_going, "Go on after an input that fails; the status is then 1");
}

// -T and -0: further inputs from a list file or standard input.
void define_list_options(CLI::App& app, CommandLine& out) {
  CLI::Option* list = app.add_option("-T,--files-from", out.files_from,
                                     "Read further inputs from this file (- for standard input), one per line")
                          ->type_name("FILE");
  // Giving -0 without -T is a usage error, as there would be no list for it to apply to.
  app.add_flag("-0,--null", out.null_separated, "The entries of the -T list end with NUL bytes, not line feeds")
      ->needs(list);
}

// -j, --progress and --no-progress: how a batch of inputs is worked on.
void define_batch_options(CLI::App& app, CommandLine& out) {
  const CLI::Validator job_count(
      [](const std::string& text) {
        // "0" passes because read_jobs returns an optional holding 0, which still counts as a
        // value; make_run_options replaces it with the number of processors.
        return read_jobs(text) ? std::string() : "must be a number from 0 to " + std::to_string(max_jobs);
      },
      "", "jobs");
  app.add_option("-j,--jobs", out.jobs, "Work on up to N inputs at once (0: one per processor; default 1)")
      ->type_name("N")
      ->check(job_count);
  const CLI::Validator seconds(
      [](const std::string& text) {
        return read_max_time(text) ? std::string() : "must be a number from 1 to " + std::to_string(max_time_limit);
      },
      "", "seconds");
  app.add_option("--max-time", out.max_time,
                 "Stop decoding a HEIF, AVIF, JPEG XL or SVG input after this many seconds (default 120)")
      ->type_name("SECONDS")
      ->check(seconds);
  CLI::Option* on = app.add_flag("--progress", out.progress, "Show the progress line on standard error");
  CLI::Option* off = app.add_flag("--no-progress", out.no_progress, "Never show the progress line");
  // Giving both flags is a usage error, so make_run_options sees at most one of them set and the
  // order of its two tests does not matter.
  on->excludes(off);
}

// --max-pixels and --max-memory: the run's limits.
void define_limit_options(CLI::App& app, CommandLine& out) {
  // The unit of 1000 here, and of 1024 for --max-memory, must equal the one make_run_options
  // passes to read_amount. With a larger unit there, a value accepted here could overflow on the
  // second reading and end up as 0.
  app.add_option("--max-pixels", out.max_pixels,
                 "Refuse an image of more pixels than N before decoding it (K, M, G: thousands, millions, "
                 "billions; default 268402689, 16383x16383)")
      ->type_name("N")
      ->check(accepting([](const std::string& text) { return read_amount(text, 1000); },
                        "must be a number of 1 or more, with K, M or G after it or not"));
  app.add_option("--max-memory", out.max_memory,
                 "Memory the run may hold for images and their decoding, shared by the -j jobs (K, M, G: KiB, "
                 "MiB, GiB; default 1G, at most half the physical memory). For untrusted input: --max-memory 256M "
                 "--max-pixels 64M")
      ->type_name("SIZE")
      ->check(accepting([](const std::string& text) { return read_amount(text, 1024); },
                        "must be a size of 1 or more, with K, M or G after it or not"));
}

void define_command(CLI::App& app, CommandLine& out) {
  app.description(std::string(display_name) + " " + version + "\n" + author + "\n" + about);
  app.set_version_flag("-V,--version", std::string(display_name) + " " + version);
  // app.exit calls this function to build the text of an error, which is how the usage line gets
  // under the message.
  app.failure_message(failure_text);
  // One value per occurrence: a vector option would otherwise take every
  // following word, inputs included.
  app.add_option("-c,--count", out.count, "Number of colors in the palette")
      ->type_name("COUNT")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Not marked as required, since -T can supply the inputs instead; parse_command_line makes the
  // combined check after parsing.
  app.add_option("input", out.input, "Sets the input file to use")->type_name("FILE");
  app.add_flag("-q,--quiet,--silent", out.quiet, "Suppress the normal output");
  app.add_flag("-x,--hex", out.hex, "Enable Hex code output of colors");
  app.add_flag("-r,--rgb", out.rgb, "Enable RGB output of colors");
  app.add_flag("-s,--hsl", out.hsl, "Enable HSL output of colors");
  app.add_flag("-l,--lab", out.lab, "Enable L*AB output of colors");
  app.add_flag("-d,--dominance", out.dominance, "Enable dominance percentage of colors");
  app.add_flag("-n,--name", out.name, "Enable nearest names of colors");
  app.add_flag("-w,--contrast", out.contrast,
               "Enable WCAG contrast against white and black, and the better text color (-q -w)");
  define_alpha_threshold(app, out);
  define_palette_controls(app, out);
  app.add_flag("--srgb", out.srgb,
               "Convert the pixels of an image with a color profile (ICC or CICP) to sRGB first, as a browser "
               "shows them");
  define_interchange_options(app, out);
  define_list_options(app, out);
  define_batch_options(app, out);
  define_limit_options(app, out);
}

}  // namespace

// The options hold references into command_line, so it is declared before the app and outlives it.
// Results come back as one of two alternatives: the filled CommandLine, or the status to end with
// after the text has been written.
ParseOutcome parse_command_line(int argc, const char* const* argv) {
  CommandLine command_line;
  CLI::App app{"", "hueloom"};
  define_command(app, command_line);
  try {
    // Help and version requests also leave this call as exceptions derived from ParseError, so the
    // handler below serves them as well as real errors. The RequiredError thrown by hand takes the
    // same way and gets the same usage text.
    app.parse(argc, argv);
    // The inputs may all come from the list.
    if (command_line.input.empty() && !command_line.files_from) throw CLI::RequiredError("input");
    return command_line;
  } catch (const CLI::ParseError& error) {
    // The parser writes into strings so that a failed write is noticed.
    std::ostringstream out;
    std::ostringstream err;
    // app.exit returns 0 for help and version and a code of its own for each kind of error. The
    // comparison reduces those codes to the two statuses the tool uses, 0 and 1.
    const bool answered = app.exit(error, out, err) == static_cast<int>(CLI::ExitCodes::Success);
    write_stdout(out.str());
    write_stderr(err.str());
    return ParseExit{answered ? 0 : 1};
  }
}

std::optional<std::uint8_t> read_count(std::string_view text) {
  // One sign is dropped at most: "+7" is 7, "++7" fails at the second sign, and "+" alone is empty
  // by the next test. Leading zeros are allowed, so "007" is 7 too.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;  // also keeps the sum from overflowing
  }
  return static_cast<std::uint8_t>(value);
}

std::optional<std::uint64_t> read_seed(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The test comes before the multiplication, because an unsigned overflow would wrap unnoticed.
    // With 1844674407370955161 read so far, a next digit of 5 gives exactly 2^64-1 and passes; for
    // a 6 the bound drops to 1844674407370955160 and the text is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

namespace {

/// One or more decimal digits, at most `most`.
std::optional<unsigned> read_at_most(std::string_view text, unsigned most) {
  const std::optional<std::uint64_t> value = read_seed(text);
  // The comparison is made in 64 bits, before narrowing. Narrowed first to a 32-bit unsigned,
  // "4294967297" would turn into 1 and pass.
  if (!value || *value > most) return std::nullopt;
  return static_cast<unsigned>(*value);
}

}  // namespace

std::optional<unsigned> read_jobs(std::string_view text) {
  return read_at_most(text, max_jobs);
}

std::optional<unsigned> read_max_time(std::string_view text) {
  const std::optional<unsigned> value = read_at_most(text, max_time_limit);
  // An empty optional does not compare equal to 0, so a failed reading skips this line and is
  // returned as nullopt by the next one.
  if (value == 0u) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> read_amount(std::string_view text, std::uint64_t unit) {
  int power = 0;
  if (!text.empty()) {
    const char last = static_cast<char>(text.back() | 0x20);  // ASCII letters to lower case
    power = last == 'k' ? 1 : last == 'm' ? 2 : last == 'g' ? 3 : 0;
    // The suffix is taken off before the digits are read, so "K" alone leaves an empty text, which
    // read_seed refuses.
    if (power > 0) text.remove_suffix(1);
  }
  const std::optional<std::uint64_t> number = read_seed(text);
  if (!number || *number == 0) return std::nullopt;
  std::uint64_t value = *number;
  // Multiplying one unit at a time lets each step be checked for overflow. "2M" with a unit of
  // 1000 goes 2, 2000, 2000000; without a suffix the loop does not run.
  for (int i = 0; i < power; ++i) {
    if (__builtin_mul_overflow(value, unit, &value)) return std::nullopt;
  }
  return value;
}

unsigned available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity call fails when the kernel's mask does not fit in cpu_set_t, and the count of
  // online processors is used instead. sysconf may itself return -1, which the next line raises to
  // 1.
  long count = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
  if (count < 1) count = 1;
  return static_cast<unsigned>(std::min<long>(count, max_jobs));
}

// The shape is checked by hand first, because from_chars alone would also take "-1", "1e5", "inf"
// and "5.".
std::optional<float> read_delta(std::string_view text) {
  const std::size_t point = text.find('.');
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(text.substr(0, point))) return std::nullopt;
  // Just the first point splits the text, so "1.2.3" fails here: its second part, "2.3", is not
  // all digits.
  if (point != std::string_view::npos && !digits(text.substr(point + 1))) return std::nullopt;
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone do not ensure a usable float: a whole number of 40 nonzero digits is out of
  // range, and from_chars reports that as an error.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<LAB> read_color(std::string_view text) {
  const auto hex_digit = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  const std::string_view hex = text.starts_with('#') ? text.substr(1) : text;
  // Six hexadecimal digits are tried before the names. Other lengths, such as "#FFF", go on to
  // named_color with their "#" still in place.
  if (hex.size() == 6 && std::all_of(hex.begin(), hex.end(), hex_digit)) {
    unsigned value = 0;
    // The result needs no check, since six hexadecimal digits always parse and fit in 24 bits.
    // "336699" becomes 0x336699, and the shifts and narrowing casts split it into 51, 102 and 153.
    std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    return LAB::from_rgb(RGB{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value)});
  }
  return named_color(text);
}

std::optional<ExcludedColor> read_exclude(std::string_view text) {
  const std::size_t slash = text.rfind('/');
  const std::optional<LAB> color = read_color(text.substr(0, slash));
  if (!color) return std::nullopt;
  // Without a slash, delta keeps the default that ExcludedColor gives it. A slash with nothing
  // after it is different: "white/" hands read_delta an empty text and is refused.
  if (slash == std::string_view::npos) return ExcludedColor{*color};
  const std::optional<float> delta = read_delta(text.substr(slash + 1));
  if (!delta) return std::nullopt;
  return ExcludedColor{*color, *delta};
}

std::optional<float> read_background(std::string_view text) {
  // The default of 10 is also stated in the help text of --background, so the two must be changed
  // together.
  if (text == "auto") return 10.0f;
  if (!text.starts_with("auto/")) return std::nullopt;
  return read_delta(text.substr(5));
}

std::optional<SortOrder> read_sort(std::string_view text) {
  if (text == "dominance") return SortOrder::dominance;
  if (text == "lightness") return SortOrder::lightness;
  if (text == "hue") return SortOrder::hue;
  if (text == "chroma") return SortOrder::chroma;
  return std::nullopt;
}

std::vector<std::uint8_t> read_counts(const std::vector<std::string>& texts) {
  std::vector<std::uint8_t> counts;
  for (const std::string& text : texts) {
    const std::optional<std::uint8_t> count = read_count(text);
    // One bad text discards the whole list: "5" and "x" give no counts, not one. No texts at all
    // give an empty list as well, so a caller has to look at the texts to tell the cases apart.
    if (!count) return {};
    counts.push_back(*count);
  }
  return counts;
}

// Reads the stored texts again with the functions that validated them. After a successful parse
// the fallbacks given to value_or are therefore not reached for checked options; they matter for a
// CommandLine filled in some other way.
RunOptions make_run_options(const CommandLine& command_line) {
  RunOptions options;
  options.input = command_line.input;
  options.count = read_counts(command_line.count);
  // Counts pair with inputs by position: "-c 8" with three inputs gives 8 and then default_count
  // twice. Surplus counts are kept, and inputs from a -T list are not yet known here, so they get
  // no padding.
  if (options.count.size() < options.input.size()) options.count.resize(options.input.size(), default_count);
  options.quiet = command_line.quiet;
  // Hex gives way when another color notation is chosen: -r alone turns it off, -r -x shows both,
  // and -d alone leaves it on.
  options.hex = command_line.hex || !(command_line.rgb || command_line.hsl || command_line.lab);
  options.rgb = command_line.rgb;
  options.hsl = command_line.hsl;
  options.lab = command_line.lab;
  options.dominance = command_line.dominance;
  options.name = command_line.name;
  options.contrast = command_line.contrast;
  options.alpha_threshold = read_count(command_line.alpha_threshold).value_or(0);
  for (const std::string& text : command_line.exclude) {
    if (const std::optional<ExcludedColor> excluded = read_exclude(text)) options.controls.exclude.push_back(*excluded);
  }
  if (command_line.background) options.controls.background = read_background(*command_line.background);
  if (command_line.merge) options.controls.merge = read_delta(*command_line.merge);
  options.controls.snap = command_line.snap;
  options.controls.sort = read_sort(command_line.sort).value_or(SortOrder::dominance);
  options.srgb = command_line.srgb;
  if (command_line.seed) options.seed = read_seed(*command_line.seed);
  options.output = command_line.output;
  options.keep_going = command_line.keep_going;
  options.files_from = command_line.files_from;
  options.null_separated = command_line.null_separated;
  options.jobs = read_jobs(command_line.jobs).value_or(1);
  if (options.jobs == 0) options.jobs = available_processors();
  options.max_time = read_max_time(command_line.max_time).value_or(120);
  if (command_line.max_pixels) options.max_pixels = read_amount(*command_line.max_pixels, 1000).value_or(0);
  options.max_memory =
      command_line.max_memory ? read_amount(*command_line.max_memory, 1024).value_or(0) : default_max_memory();
  if (command_line.progress) options.progress = true;
  if (command_line.no_progress) options.progress = false;
  const char* no_color = std::getenv("NO_COLOR");
  // The environment is applied first so that --color can override it: with NO_COLOR=1, "--color
  // auto" still ends as automatic. When neither says anything, the color setting that RunOptions
  // starts with stays.
  if (no_color != nullptr && *no_color != '\0') options.color = ColorWhen::never;
  if (command_line.color == "always") options.color = ColorWhen::always;
  if (command_line.color == "never") options.color = ColorWhen::never;
  if (command_line.color == "auto") options.color = ColorWhen::automatic;
  // An explicit -f wins over -q, which affects just the default format.
  options.format = command_line.format.value_or(command_line.quiet ? "lines" : "table");
  return options;
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto remaining = static_cast<utf8proc_ssize_t>(text.size());
  while (remaining > 0) {
    utf8proc_int32_t code_point = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes, remaining, &code_point);
    // utf8proc_iterate returns a negative number for a malformed or cut-off sequence. Stopping at
    // 0 as well guarantees that each round moves forward and the loop ends. An empty text never
    // enters it and is valid.
    if (length <= 0) return false;
    bytes += length;
    remaining -= length;
  }
  return true;
}

}  // namespace hueloom
