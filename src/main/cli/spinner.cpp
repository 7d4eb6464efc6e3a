#include "main/cli/spinner.hpp"

#include <string>

#include "main/term/output.hpp"

namespace hueloom {

Spinner::Spinner(const std::optional<TerminalSequences>& sequences, int fd) {
  if (!sequences || sequences->line_start.empty() || sequences->clear_line_end.empty()) return;
  thread_ = std::thread(&Spinner::draw, this, sequences->line_start + sequences->clear_line_end, fd);
}

Spinner::~Spinner() { stop(); }

void Spinner::stop() {
  stop_requested_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

void Spinner::draw(std::string clear, int fd) {
  for (std::size_t frame = 0; !stop_requested_.load(std::memory_order_relaxed);
       frame = (frame + 1) % spinner_frames.size()) {
    std::string line = clear;
    line += spinner_frames[frame];
    line += ' ';
    // A spinner that cannot write is not an error of the run: the next
    // write of the main thread reports a broken standard output.
    write_all(fd, line);
    std::this_thread::sleep_for(spinner_interval);  // resumes after signals
  }
}

}  // namespace hueloom
