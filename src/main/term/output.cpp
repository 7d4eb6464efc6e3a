#include "main/term/output.hpp"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include <unistd.h>

#include "utils/os_error.hpp"
#include "utils/url_secret.hpp"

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

// Where the run's messages go, and what a message first erases; guarded by
// the mutex, which also keeps one message's bytes together.
struct Messages {
  std::mutex mutex;
  int fd = STDERR_FILENO;
  std::string eraser;
};

Messages& messages() {
  static Messages current;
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
  Messages& out = messages();
  // Held until the process ends: no other message starts after this one.
  out.mutex.lock();
  std::string line = out.eraser;
  line += mask_url_secrets(message);
  line += '\n';
  write_all(out.fd, line);  // nothing is left to report a failure here to
  if (!destination().temporary.empty()) ::unlink(destination().temporary.c_str());
  std::_Exit(1);
}

void write_stdout(std::string_view text) {
  if (const int error = write_all(destination().fd, text); error != 0) {
    stop_run("Cannot write to " + destination().name + ": " + os_error_text(error));
  }
}

void write_stderr(std::string_view text) {
  Messages& out = messages();
  const std::string shown = mask_url_secrets(text);
  const std::lock_guard<std::mutex> lock(out.mutex);
  write_all(out.fd, shown);  // a message that cannot be written has nowhere else to go
}

void set_status_eraser(std::string text) {
  Messages& out = messages();
  const std::lock_guard<std::mutex> lock(out.mutex);
  out.eraser = std::move(text);
}

void redirect_output(int fd, std::string name, std::string temporary) {
  destination() = Destination{fd, std::move(name), std::move(temporary)};
}

bool output_is_redirected() {
  return destination().fd != STDOUT_FILENO;
}

}  // namespace hueloom
