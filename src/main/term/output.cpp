#include "main/term/output.hpp"

#include <cerrno>
#include <cstdlib>

#include <unistd.h>

#include "utils/os_error.hpp"

namespace hueloom {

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
  std::_Exit(1);
}

void write_stdout(std::string_view text) {
  if (const int error = write_all(STDOUT_FILENO, text); error != 0) {
    stop_run("Cannot write to standard output: " + os_error_text(error));
  }
}

}  // namespace hueloom
