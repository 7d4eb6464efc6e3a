#include "main/cli/run_messages.hpp"

#include <algorithm>

namespace hueloom {
namespace {

constexpr std::string_view white = "\x1b[38;5;7m";
constexpr std::string_view blue = "\x1b[38;5;4m";
constexpr std::string_view green = "\x1b[38;5;2m";
constexpr std::string_view red = "\x1b[38;5;1m";
constexpr std::string_view bold = "\x1b[1m";
constexpr std::string_view reset = "\x1b[m";

}  // namespace

std::string announcement_line(std::uint8_t count, std::string_view input, bool colored) {
  const auto c = [colored](std::string_view sequence) { return colored ? sequence : std::string_view(); };
  std::string line;
  line.append(c(white)).append(c(bold)).append("Creating a palette of ");
  line.append(c(blue)).append(std::to_string(count)).append(" ");
  line.append(c(white)).append("colors from ");
  line.append(c(blue)).append(mask_url_password(input));
  line.append(c(reset)).append("\n");
  return line;
}

std::string success_line(std::uint64_t elapsed_ms, bool colored) {
  const auto c = [colored](std::string_view sequence) { return colored ? sequence : std::string_view(); };
  std::string line;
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
  line.append(message);
  return line;
}

std::string failure_line_for(std::string_view input, std::string_view message, bool quiet) {
  const std::string prefix = "Problem creating palette for " + mask_url_password(input) + ":";
  std::string line;
  if (quiet) {
    line.append(prefix).append(" ");
  } else {
    line.append(red).append(bold).append(prefix).append(reset).append(" ");
  }
  return line.append(message);
}

std::string mask_url_password(std::string_view input) {
  std::size_t scheme_end = 0;
  if (input.starts_with("http://")) {
    scheme_end = 7;
  } else if (input.starts_with("https://")) {
    scheme_end = 8;
  } else {
    return std::string(input);
  }
  // The authority runs to the first "/", "?" or "#"; its user information
  // to the last "@" inside it, and the password from the first ":" there.
  const std::size_t authority_end = std::min(input.find_first_of("/?#", scheme_end), input.size());
  const std::string_view authority = input.substr(scheme_end, authority_end - scheme_end);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(input);
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos || colon + 1 == at) return std::string(input);

  std::string masked(input.substr(0, scheme_end + colon + 1));
  masked.append("***").append(input.substr(scheme_end + at));
  return masked;
}

}  // namespace hueloom
