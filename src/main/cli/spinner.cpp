#include "main/cli/spinner.hpp"

#include <string>

#include "main/term/output.hpp"

namespace hueloom {

Spinner::Spinner(const std::optional<TerminalSequences>& sequences, int fd) {
  if (!sequences || sequences->line_start.empty() || sequences->clear_line_end.empty()) return;
  thread_ = std::thread(&Spinner::draw, this, sequences->line_start + sequences->clear_line_end, fd);
}

Spinner::~Spinner() {
  stop();
}

void Spinner::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_requested_ = true;
  }
  woken_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Spinner::draw(std::string clear, int fd) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (std::size_t frame = 0; !stop_requested_; frame = (frame + 1) % spinner_frames.size()) {
    std::string line = clear;
    line += spinner_frames[frame];
    line += ' ';
    // A spinner that cannot write is not an error of the run: the next
    // write of the main thread reports a broken standard output. The
    // write happens unlocked, so that stop() never waits for it to take
    // the lock.
    lock.unlock();
    write_all(fd, line);
    lock.lock();
    // The pause ends early when stop() is called (and not on a signal).
    woken_.wait_for(lock, spinner_interval, [this] { return stop_requested_; });
  }
}

}  // namespace hueloom
