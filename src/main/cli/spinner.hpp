// The spinner shown while a palette is computed, drawn on a thread of its
// own.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "main/term/terminal.hpp"

namespace hueloom {

/// The ten braille frames, drawn in this order, cyclically.
inline constexpr std::array<std::string_view, 10> spinner_frames = {"\u280B", "\u2819", "\u2839", "\u2838", "\u283C",
                                                                    "\u2834", "\u2826", "\u2827", "\u2807", "\u280F"};

inline constexpr std::chrono::milliseconds spinner_interval{80};

class Spinner {
public:
  /// Starts drawing to `fd` when `sequences` holds both a carriage return
  /// and a clear-to-end-of-line; otherwise draws nothing and starts no
  /// thread. Each cycle, unless told to stop: carriage return, clear to end
  /// of line, the frame and a space in one write, then a pause of
  /// spinner_interval. Throws std::system_error when the thread cannot start.
  Spinner(const std::optional<TerminalSequences>& sequences, int fd);
  ~Spinner();
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  /// Tells the thread to stop and waits until it has ended. The thread
  /// wakes from its pause at once and ends without drawing again, so the
  /// last frame drawn stays on the line. Further calls do nothing.
  void stop();

private:
  void draw(std::string clear, int fd);

  /// Whether the thread should stop; guarded by mutex_, and woken_ tells
  /// the thread when it changes.
  bool stop_requested_ = false;
  std::mutex mutex_;
  std::condition_variable woken_;
  std::thread thread_;
};

}  // namespace hueloom
