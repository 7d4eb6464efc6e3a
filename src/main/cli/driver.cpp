#include "main/cli/driver.hpp"

#include <algorithm>
#include <csignal>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include <unistd.h>

#include "main/cli/argument_secrets.hpp"
#include "main/cli/character_locale.hpp"
#include "main/cli/command_line.hpp"
#include "main/cli/input_source.hpp"
#include "main/cli/run_messages.hpp"
#include "main/cli/spinner.hpp"
#include "main/intake/fetch/url_text.hpp"
#include "main/intake/intake.hpp"
#include "main/report/machine_output.hpp"
#include "main/report/report.hpp"
#include "main/term/output.hpp"
#include "main/term/output_file.hpp"
#include "main/term/terminal.hpp"

namespace hueloom {
namespace {

void require_utf8(std::string_view argument) {
  if (!is_valid_utf8(argument)) stop_run("unexpected invalid UTF-8 code point");
}

// Whether the palettes come with the announcement, spinner and success
// line: normal mode in the table or lines form.
bool framed(const RunOptions& options) {
  return !options.quiet && !is_machine_format(options.format);
}

void print_palette(const IntakeResult& result, const RunOptions& options) {
  if (options.format == OutputFormat::table) {
    print_palette_table(result.palette, options);
  } else {
    print_palette_lines(result.palette, options);
  }
}

// The next input, checked for UTF-8, or std::nullopt after the last. An
// unreadable list ends the run as a failed input does.
std::optional<RunInput> next_input(InputSource& source, bool plain) {
  auto input = source.next();
  if (!input) stop_run(failure_line(input.error(), plain));
  if (*input) require_utf8((*input)->text);
  return std::move(*input);
}

Expected<IntakeResult, IntakeError> intake(const RunInput& input, const RunOptions& options) {
  return hueloom(input.text, input.count, options.alpha_threshold, options.seed);
}

// A failed input: without -k the end of the run; with it, a line on
// standard error that names the input, and the run goes on.
void report_failure(const RunOptions& options, const RunInput& input, const IntakeError& error, bool plain) {
  if (!options.keep_going) stop_run(failure_line(error.message, plain));
  write_all(STDERR_FILENO, failure_line_for(input.text, error.message, plain) + "\n");
}

// Quiet mode, or a form without the lines around it: the palettes only.
// Returns whether an input failed (with -k).
bool run_quiet(const RunOptions& options, InputSource& source) {
  bool failed = false;
  while (const auto input = next_input(source, true)) {
    const auto result = intake(*input, options);
    if (!result) {
      report_failure(options, *input, result.error(), true);
      failed = true;
      continue;
    }
    print_palette(*result, options);
  }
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

// Normal mode: announcement, spinner, palette, blank line, success line per
// input. A failed intake ends the process at once (without -k), the spinner
// still turning: stop_run() leaves without running destructors. The error
// line is colored when `error_colored`. Returns whether an input failed.
bool run_normal(const RunOptions& options, InputSource& source, bool error_colored) {
  const bool colored = options.color != ColorWhen::never;
  bool failed = false;
  while (const auto input = next_input(source, !error_colored)) {
    write_stdout(announcement_line(input->count, input->text, colored));
    Spinner spinner = start_spinner(options);
    const auto result = intake(*input, options);
    if (!result && !options.keep_going) stop_run(failure_line(result.error().message, !error_colored));
    spinner.stop();
    write_stdout("\n");
    if (!result) {
      report_failure(options, *input, result.error(), !error_colored);
      failed = true;
      continue;
    }
    print_palette(*result, options);
    std::string closing = "\n";
    closing += success_line(result->elapsed_ms, colored);
    write_stdout(closing);
  }
  return failed;
}

// --color auto made definite: always when `terminal`, otherwise never.
ColorWhen decided(ColorWhen when, bool terminal) {
  if (when != ColorWhen::automatic) return when;
  return terminal ? ColorWhen::always : ColorWhen::never;
}

// A format for other programs: its text before, after each input and at
// the end. A failed input (with -k) is a record of its message. Returns
// whether an input failed. With a list the number of inputs is not known
// in advance: the CSS rules are numbered as for several.
bool run_machine(const RunOptions& options, InputSource& source) {
  const std::size_t inputs = source.has_list() ? std::numeric_limits<std::size_t>::max() : options.input.size();
  MachineOutput output(options.format, inputs, options.seed);
  write_stdout(output.start());
  bool failed = false;
  while (const auto input = next_input(source, true)) {
    const auto result = intake(*input, options);
    InputRecord record{mask_url_password(input->text), {}, 0, {}};
    if (result) {
      record.colors = color_records(result->palette);
      record.elapsed_ms = result->elapsed_ms;
    } else {
      report_failure(options, *input, result.error(), true);
      record.error = result.error().message;
      failed = true;
    }
    write_stdout(output.add(std::move(record)));
  }
  write_stdout(output.finish());
  return failed;
}

// The -T list opened (nullptr without one); a list that cannot be opened
// ends the run before any input, as a failed input would.
std::FILE* open_list(const RunOptions& options, bool error_colored) {
  if (!options.files_from) return nullptr;
  auto opened = open_input_list(*options.files_from);
  if (!opened) stop_run(failure_line(opened.error(), !(error_colored && framed(options))));
  return *opened;
}

}  // namespace

int run(int argc, char** argv) {
  // A reader that goes away must surface as a failed write (EPIPE), not as
  // a silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  use_utf8_character_type();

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
  }
  options.color = decided(options.color, !output_is_redirected() && stdout_is_terminal());

  InputSource source(options, list);
  bool failed = false;
  if (is_machine_format(options.format)) {
    failed = run_machine(options, source);
  } else if (framed(options)) {
    failed = run_normal(options, source, error_colored);
  } else {
    failed = run_quiet(options, source);
  }
  // With -k the palettes of the inputs that did not fail are kept.
  commit_output_file();
  return failed ? 1 : 0;
}

}  // namespace hueloom
