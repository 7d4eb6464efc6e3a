#include "main/cli/driver.hpp"

#include <algorithm>
#include <csignal>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "main/cli/argument_secrets.hpp"
#include "main/cli/character_locale.hpp"
#include "main/cli/command_line.hpp"
#include "main/cli/input_source.hpp"
#include "main/cli/ordered_outcomes.hpp"
#include "main/cli/progress_line.hpp"
#include "main/cli/run_messages.hpp"
#include "main/cli/spinner.hpp"
#include "main/report/report.hpp"
#include "main/term/output.hpp"
#include "main/term/output_file.hpp"
#include "main/term/terminal.hpp"

namespace hueloom {
namespace {

// One malloc arena for all threads. The parallel jobs allocate and free
// buffers of every image size; with an arena per thread each arena's heap
// keeps the largest and most scattered of what its threads have held, so
// the peak grew with the length of the list (by half from 100 inputs to
// 1,000 with -j 8). Allocation is a small part of the work, and one arena
// cost no measurable speed.
void use_one_malloc_arena() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
#endif
}

void require_utf8(std::string_view argument) {
  if (!is_valid_utf8(argument)) stop_run("unexpected invalid UTF-8 code point");
}

// Whether the palettes come with the announcement, spinner and success
// line: normal mode in a format that frames them (the table or lines).
bool framed(const RunOptions& options) {
  const OutputFormat* format = find_output_format(options.format);
  return !options.quiet && format != nullptr && format->framed;
}

// What the loops over the inputs share: the options, the outcomes in input
// order, the report and the progress line.
struct Batch {
  const RunOptions& options;
  OrderedOutcomes& outcomes;
  Report& report;
  ProgressLine& progress;
  bool output_on_terminal;  ///< standard output shares the screen with the progress line
};

// Before an input's output: the progress line leaves the screen when a
// failure message or the terminal's output is to be written.
void before_output(const Batch& batch, bool failed) {
  if (failed || batch.output_on_terminal) batch.progress.erase();
}

// A failed input: without -k the end of the run; with it, a line on
// standard error that names the input, and the run goes on.
void report_failure(const RunOptions& options, const RunInput& input, const IntakeError& error, bool plain) {
  if (!options.keep_going) stop_run(failure_line(error.message, plain));
  write_stderr(failure_line_for(input.text, error.message, plain) + "\n");
}

// In normal mode, the one warning for an input whose color profile --srgb
// could not use; the progress line leaves the screen first.
void warn_of_profile(const Batch& batch, const FinishedInput& finished, bool colored) {
  if (batch.options.quiet || !finished.result || !finished.result->profile_problem) return;
  batch.progress.erase();
  write_stderr(profile_warning_line(finished.input.text, *finished.result->profile_problem, colored));
}

// Quiet mode, or a format without the lines around the palettes: the
// format's text before, after each input and at the end. A failed input
// (with -k) is reported, and the formats for other programs write a record
// of its message. Returns whether an input failed.
bool run_unframed(const Batch& batch) {
  batch.report.write(batch.report.start());
  bool failed = false;
  while (const auto finished = batch.outcomes.next()) {
    before_output(batch, !finished->result);
    if (!finished->result) {
      report_failure(batch.options, finished->input, finished->result.error(), true);
      failed = true;
    }
    warn_of_profile(batch, *finished, false);
    batch.report.write(batch.report.add(finished->input.text, finished->result));
    batch.progress.tick();
  }
  const std::string end = batch.report.finish();
  if (!end.empty()) before_output(batch, false);
  batch.report.write(end);
  return failed;
}

// No spinner is drawn into an output file, nor without color sequences.
Spinner start_spinner(const RunOptions& options) {
  static const std::optional<TerminalSequences> none;
  const bool drawn = !output_is_redirected() && options.color != ColorWhen::never;
  try {
    return Spinner(drawn ? terminal_sequences() : none, STDOUT_FILENO);
  } catch (const std::system_error& error) {
    stop_run(std::string("failed to spawn thread: ") + error.what());
  }
}

// Normal mode after the announcement (and the spinner): a line feed, then
// the palette, a blank line and the success line, or with -k the failure
// message. The error line is colored when `error_colored`. Returns whether
// the input failed.
bool finish_framed(const Batch& batch, const FinishedInput& finished, bool error_colored) {
  const RunOptions& options = batch.options;
  const bool colored = options.color != ColorWhen::never;
  write_stdout("\n");
  if (!finished.result) {
    report_failure(options, finished.input, finished.result.error(), !error_colored);
    return true;
  }
  warn_of_profile(batch, finished, error_colored);
  batch.report.write(batch.report.add(finished.input.text, finished.result));
  std::string closing = "\n";
  closing += success_line(finished.result->elapsed_ms, colored);
  write_stdout(closing);
  return false;
}

// Normal mode, one input at a time: announcement, spinner, palette, blank
// line, success line per input. A failed intake ends the process at once
// (without -k), the spinner still turning: stop_run() leaves without
// running destructors. Returns whether an input failed.
bool run_normal_in_turn(const Batch& batch, bool error_colored) {
  const RunOptions& options = batch.options;
  bool failed = false;
  while (auto input = batch.outcomes.read()) {
    batch.progress.erase();
    write_stdout(announcement_line(input->count, input->text, options.color != ColorWhen::never));
    Spinner spinner = start_spinner(options);
    auto result = batch.outcomes.intake(*input);
    batch.outcomes.count(!result);
    if (!result && !options.keep_going) stop_run(failure_line(result.error().message, !error_colored));
    spinner.stop();
    failed |= finish_framed(batch, FinishedInput{std::move(*input), std::move(result)}, error_colored);
    batch.progress.tick();
  }
  return failed;
}

// Normal mode with -j above 1: no spinner; each input's announcement,
// palette and success line together, in input order, once it is done.
bool run_normal_at_once(const Batch& batch, bool error_colored) {
  const RunOptions& options = batch.options;
  bool failed = false;
  while (const auto finished = batch.outcomes.next()) {
    batch.progress.erase();
    write_stdout(announcement_line(finished->input.count, finished->input.text, options.color != ColorWhen::never));
    if (!finished->result && !options.keep_going) {
      stop_run(failure_line(finished->result.error().message, !error_colored));
    }
    failed |= finish_framed(batch, *finished, error_colored);
    batch.progress.tick();
  }
  return failed;
}

// --color auto made definite: always when `terminal`, otherwise never.
ColorWhen decided(ColorWhen when, bool terminal) {
  if (when != ColorWhen::automatic) return when;
  return terminal ? ColorWhen::always : ColorWhen::never;
}

// The -T list opened (nullptr without one); a list that cannot be opened
// ends the run before any input, as a failed input would.
std::FILE* open_list(const RunOptions& options, bool error_colored) {
  if (!options.files_from) return nullptr;
  auto opened = open_input_list(*options.files_from);
  if (!opened) stop_run(failure_line(opened.error(), !(error_colored && framed(options))));
  return *opened;
}

// An input that is the -o file would be replaced by the palettes: the run
// stops before any input is read. The list's entries are checked as they
// are taken (OrderedOutcomes).
void refuse_output_as_input(const RunOptions& options) {
  for (const std::string& input : options.input) {
    if (const auto conflict = output_file_conflict(input)) stop_run(*conflict);
  }
  if (options.files_from) {
    if (const auto conflict = output_file_conflict(*options.files_from)) stop_run(*conflict);
  }
}

}  // namespace

int run(int argc, char** argv) {
  // A reader that goes away must surface as a failed write (EPIPE), not as
  // a silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  use_utf8_character_type();
  use_one_malloc_arena();

  const ParseOutcome outcome = parse_command_line(argc, argv);
  hide_url_passwords(argc, argv);
  if (const auto* stop = std::get_if<ParseExit>(&outcome)) return stop->status;
  const CommandLine& command_line = std::get<CommandLine>(outcome);

  // Counts are text until read; every one must be UTF-8 before any input.
  for (const std::string& count : command_line.count) require_utf8(count);
  RunOptions options = make_run_options(command_line);
  if (std::count(options.input.begin(), options.input.end(), "-") > 1) {
    stop_run("error: standard input (-) can be read only once per run");
  }
  if (options.files_from == "-" && std::count(options.input.begin(), options.input.end(), "-") > 0) {
    stop_run("error: standard input (-) cannot be both the input list (-T -) and an input");
  }
  const bool error_colored = decided(options.color, isatty(STDERR_FILENO) == 1) == ColorWhen::always;
  std::FILE* list = open_list(options, error_colored);
  if (options.output) {
    if (const auto error = open_output_file(*options.output)) stop_run(*error);
    refuse_output_as_input(options);
  }
  options.color = decided(options.color, !output_is_redirected() && stdout_is_terminal());

  InputSource source(options, list);
  // The progress line: on a terminal's standard error, for more than one
  // input, unless the table with its own lines takes the screen.
  const bool several = options.input.size() > 1 || list != nullptr;
  const bool progress_shown = options.progress.value_or(several && isatty(STDERR_FILENO) == 1 && !framed(options));
  ProgressCounts counts;
  ProgressLine progress(counts, progress_shown, error_colored);
  OrderedOutcomes outcomes(options, source, !(error_colored && framed(options)), counts, progress);
  // With a list the number of inputs is not known in advance: the CSS rules
  // are numbered as for several.
  Report report(options, list != nullptr ? std::numeric_limits<std::size_t>::max() : options.input.size());
  const Batch batch{options, outcomes, report, progress, !output_is_redirected() && stdout_is_terminal()};
  bool failed = false;
  if (!framed(options)) {
    failed = run_unframed(batch);
  } else if (options.jobs > 1) {
    failed = run_normal_at_once(batch, error_colored);
  } else {
    failed = run_normal_in_turn(batch, error_colored);
  }
  progress.finish();
  // With -k the palettes of the inputs that did not fail are kept.
  commit_output_file();
  return failed ? 1 : 0;
}

}  // namespace hueloom
