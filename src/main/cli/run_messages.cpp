/*
 * Builds the announcement, success, failure and warning lines as strings and writes nothing
 * itself. Inputs and messages pass through with_controls_escaped() before they are appended, and
 * inputs first through mask_url_password(), so that masking works on the text as given. The
 * failure lines come without a line feed, the others bring their own.
 */
#include "main/cli/run_messages.hpp"

#include "utils/quoted.hpp"
#include "utils/url_secret.hpp"

namespace hueloom {
namespace {

// In these sequences 38;5;n picks foreground color n of the 256-color palette, 1 turns bold on,
// and the empty parameter resets all styling.
constexpr std::string_view white = "\x1b[38;5;7m";
constexpr std::string_view blue = "\x1b[38;5;4m";
constexpr std::string_view green = "\x1b[38;5;2m";
constexpr std::string_view red = "\x1b[38;5;1m";
constexpr std::string_view yellow = "\x1b[38;5;3m";
constexpr std::string_view bold = "\x1b[1m";
constexpr std::string_view reset = "\x1b[m";

}  // namespace

std::string announcement_line(std::uint8_t count, std::string_view input, bool colored) {
  // Without color each sequence becomes an empty view, so one chain of appends serves both forms.
  const auto c = [colored](std::string_view sequence) { return colored ? sequence : std::string_view(); };
  std::string line;
  line.append(c(white)).append(c(bold)).append("Creating a palette of ");
  // A new foreground color leaves bold on, so bold is set once and holds until the reset.
  line.append(c(blue)).append(std::to_string(count)).append(" ");
  line.append(c(white)).append("colors from ");
  line.append(c(blue)).append(with_controls_escaped(mask_url_password(input)));
  line.append(c(reset)).append("\n");
  return line;
}

std::string success_line(std::uint64_t elapsed_ms, bool colored) {
  const auto c = [colored](std::string_view sequence) { return colored ? sequence : std::string_view(); };
  std::string line;
  // The reset comes before the time, so 42 gives a styled "✓ Success!" followed by a plain " Took
  // 42ms".
  line.append(c(green)).append(c(bold)).append("\u2713 Success!").append(c(reset));
  line.append(" Took ").append(std::to_string(elapsed_ms)).append("ms\n");
  return line;
}

std::string failure_line(std::string_view message, bool quiet) {
  std::string line;
  if (quiet) {
    line.append("Problem creating palette: ");
  } else {
    line.append(red).append(bold).append("Problem creating palette:").append(reset).append(" ");
  }
  // Messages may quote an input or a server's text.
  line.append(with_controls_escaped(message));
  return line;
}

std::string failure_line_for(std::string_view input, std::string_view message, bool quiet) {
  // Built once so that both forms carry the same words; only this prefix is styled, and the
  // message after it is plain.
  const std::string prefix = "Problem creating palette for " + with_controls_escaped(mask_url_password(input)) + ":";
  std::string line;
  if (quiet) {
    line.append(prefix).append(" ");
  } else {
    line.append(red).append(bold).append(prefix).append(reset).append(" ");
  }
  return line.append(with_controls_escaped(message));
}

std::string profile_warning_line(std::string_view input, std::string_view problem, bool colored) {
  std::string line;
  if (colored) {
    line.append(yellow).append(bold).append("Warning:").append(reset);
  } else {
    line.append("Warning:");
  }
  line.append(" the colors of ").append(with_controls_escaped(mask_url_password(input)));
  return line.append(" are taken as they stand: ").append(with_controls_escaped(problem)).append("\n");
}

}  // namespace hueloom
