#include "main/cli/driver.hpp"

#include <csignal>
#include <string>
#include <system_error>
#include <variant>

#include <unistd.h>

#include "main/cli/argument_secrets.hpp"
#include "main/cli/character_locale.hpp"
#include "main/cli/command_line.hpp"
#include "main/cli/run_messages.hpp"
#include "main/cli/spinner.hpp"
#include "main/intake/intake.hpp"
#include "main/report/report.hpp"
#include "main/term/output.hpp"
#include "main/term/terminal.hpp"

namespace hueloom {
namespace {

void require_utf8(std::string_view argument) {
  if (!is_valid_utf8(argument)) stop_run("unexpected invalid UTF-8 code point");
}

// Quiet mode: bare lines only; the first failure ends the run.
void run_quiet(const RunOptions& options) {
  for (std::size_t i = 0; i < options.input.size(); ++i) {
    require_utf8(options.input[i]);
    const auto result = hueloom(options.input[i], options.count[i]);
    if (!result) stop_run(failure_line(result.error().message, true));
    print_palette_lines(result->palette, options);
  }
}

Spinner start_spinner() {
  try {
    return Spinner(terminal_sequences(), STDOUT_FILENO);
  } catch (const std::system_error& error) {
    stop_run(std::string("failed to spawn thread: ") + error.what());
  }
}

// Normal mode: announcement, spinner, table, blank line, success line per
// input. A failed intake ends the process at once, the spinner still
// turning: stop_run() leaves without running destructors.
void run_normal(const RunOptions& options) {
  for (std::size_t i = 0; i < options.input.size(); ++i) {
    require_utf8(options.input[i]);
    write_stdout(announcement_line(options.count[i], options.input[i]));
    Spinner spinner = start_spinner();
    const auto result = hueloom(options.input[i], options.count[i]);
    if (!result) stop_run(failure_line(result.error().message, false));
    spinner.stop();
    write_stdout("\n");
    print_palette_table(result->palette, options);
    std::string closing = "\n";
    closing += success_line(result->elapsed_ms);
    write_stdout(closing);
  }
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
  const RunOptions options = make_run_options(command_line);

  if (options.quiet) {
    run_quiet(options);
  } else {
    run_normal(options);
  }
  return 0;
}

}  // namespace hueloom
