#include "main/term/output.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include <unistd.h>

#include "utils/os_error.hpp"

namespace hueloom {
namespace {

struct Destination {
  int fd = STDOUT_FILENO;
  std::string name = "standard output";
  std::string temporary;  // removed by stop_run(); empty for standard output
};

Destination& destination() {
  static Destination current;
  return current;
}

}  // namespace

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

void stop_run(std::string_view message) {
  std::string line(message);
  line += '\n';
  write_all(STDERR_FILENO, line);  // nothing is left to report a failure here to
  if (!destination().temporary.empty()) ::unlink(destination().temporary.c_str());
  std::_Exit(1);
}

void write_stdout(std::string_view text) {
  if (const int error = write_all(destination().fd, text); error != 0) {
    stop_run("Cannot write to " + destination().name + ": " + os_error_text(error));
  }
}

void redirect_output(int fd, std::string name, std::string temporary) {
  destination() = Destination{fd, std::move(name), std::move(temporary)};
}

bool output_is_redirected() {
  return destination().fd != STDOUT_FILENO;
}

}  // namespace hueloom
