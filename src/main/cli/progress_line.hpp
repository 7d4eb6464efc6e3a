// The progress line of a batch on standard error: inputs done of all,
// failures, rate and time left, redrawn in place.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>

namespace hueloom {

/// What the progress line counts, updated by whichever thread finishes an
/// input and read by the one that draws.
struct ProgressCounts {
  /// The value of total while the number of inputs is not known yet.
  static constexpr std::size_t unknown = std::numeric_limits<std::size_t>::max();

  std::atomic<std::size_t> done{0};         ///< inputs finished, failed ones too
  std::atomic<std::size_t> failed{0};       ///< inputs that failed
  std::atomic<std::size_t> total{unknown};  ///< every input of the run, once known
};

/// "12 of 200 done, 1 failed, 8.3/s, 0:22 left": "?" for an unknown total,
/// the failures only when there are some, the rate (inputs per second of
/// `elapsed`) once one is done and the time left once the total is known
/// too, as m:ss or h:mm:ss.
std::string progress_text(std::size_t done, std::optional<std::size_t> total, std::size_t failed,
                          std::chrono::duration<double> elapsed);

/// The shortest time between two drawings of the line.
inline constexpr std::chrono::milliseconds progress_interval{100};

class ProgressLine {
public:
  /// A line of `counts`, written with write_stderr(). With `sequences`, each
  /// drawing starts with "\r\x1b[K" and erasing is "\r\x1b[K"; without, a
  /// drawing starts with "\r" and spaces cover a longer previous text, and
  /// erasing overwrites the text with spaces. A line not `shown` draws nothing.
  ProgressLine(const ProgressCounts& counts, bool shown, bool sequences);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// Draws the line unless it was drawn less than progress_interval ago.
  void tick();

  /// Takes the line off the screen, when it is there, until the next tick()
  /// draws it again: before a failure message or output on the terminal.
  /// While it is there stop_run() erases it first.
  void erase();

  /// The end of the run: with sequences the line is erased; without, it
  /// is drawn a last time and ends with a line feed.
  void finish();

private:
  void draw(const std::string& text);
  std::string eraser() const;

  const ProgressCounts& counts_;
  const bool shown_;
  const bool sequences_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> last_drawn_;
  std::size_t width_ = 0;  ///< the length of the text on the screen, 0 when none is
};

}  // namespace hueloom
