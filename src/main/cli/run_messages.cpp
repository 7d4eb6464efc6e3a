#include "main/cli/run_messages.hpp"

#include "main/intake/fetch/url_text.hpp"
#include "utils/quoted.hpp"

namespace hueloom {
namespace {

constexpr std::string_view white = "\x1b[38;5;7m";
constexpr std::string_view blue = "\x1b[38;5;4m";
constexpr std::string_view green = "\x1b[38;5;2m";
constexpr std::string_view red = "\x1b[38;5;1m";
constexpr std::string_view bold = "\x1b[1m";
constexpr std::string_view reset = "\x1b[m";

}  // namespace

std::string announcement_line(std::uint8_t count, std::string_view input) {
  std::string line;
  line.append(white).append(bold).append("Creating a palette of ");
  line.append(blue).append(std::to_string(count)).append(" ");
  line.append(white).append("colors from ");
  line.append(blue).append(with_controls_escaped(mask_url_password(input)));
  line.append(reset).append("\n");
  return line;
}

std::string success_line(std::uint64_t elapsed_ms) {
  std::string line;
  line.append(green).append(bold).append("\u2713 Success!").append(reset);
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

}  // namespace hueloom
