/*
 * Formats the counts into one status line and redraws it in place on standard error. tick() limits
 * the rate and passes the text to draw(), which registers through set_status_eraser() how to wipe
 * it; erase() and finish() withdraw that again. The drawing state, width_ and last_drawn_, has no
 * lock, so one thread at a time may make these calls.
 */
#include "main/cli/progress_line.hpp"

#include <cmath>
#include <cstdio>

#include "main/term/output.hpp"

namespace hueloom {
namespace {

constexpr std::string_view erase_line = "\r\x1b[K";

// m:ss, or h:mm:ss from an hour on, of `seconds` rounded to the nearest.
std::string clock_text(double seconds) {
  // Rounding comes before the choice of form, so 3599.6 becomes 3600 and prints as 1:00:00, not
  // 60:00.
  const auto whole = static_cast<unsigned long long>(std::llround(seconds));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
  }
  return text;
}

std::string rate_text(double per_second) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f/s", per_second);
  return text;
}

}  // namespace

std::string progress_text(std::size_t done, std::optional<std::size_t> total, std::size_t failed,
                          std::chrono::duration<double> elapsed) {
  std::string text = std::to_string(done);
  text.append(" of ").append(total ? std::to_string(*total) : "?").append(" done");
  if (failed > 0) text.append(", ").append(std::to_string(failed)).append(" failed");
  if (done == 0 || elapsed.count() <= 0) return text;
  const double rate = static_cast<double>(done) / elapsed.count();
  text.append(", ").append(rate_text(rate));
  // The comparison keeps the unsigned subtraction from wrapping. With 30 of 90 done in 10 seconds
  // the rate is 3.0/s, and 60 / 3 gives 0:20 left.
  if (total && *total >= done) {
    text.append(", ").append(clock_text(static_cast<double>(*total - done) / rate)).append(" left");
  }
  return text;
}

ProgressLine::ProgressLine(const ProgressCounts& counts, bool shown, bool sequences)
    : counts_(counts), shown_(shown), sequences_(sequences) {}

void ProgressLine::tick() {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (last_drawn_ && now - *last_drawn_ < progress_interval) return;
  last_drawn_ = now;
  const std::size_t total = counts_.total.load();
  draw(progress_text(counts_.done.load(), total == ProgressCounts::unknown ? std::nullopt : std::optional(total),
                     counts_.failed.load(), now - start_));
}

void ProgressLine::draw(const std::string& text) {
  std::string line(sequences_ ? erase_line : "\r");
  line += text;
  // width_ still holds the previous length here: a text of 15 characters after one of 20 gets 5
  // spaces.
  if (!sequences_ && text.size() < width_) line.append(width_ - text.size(), ' ');
  width_ = text.size();
  write_stderr(line);
  set_status_eraser(eraser());
}

// What takes the text off the screen: the erasing sequence, or without
// sequences spaces over the text.
std::string ProgressLine::eraser() const {
  if (sequences_) return std::string(erase_line);
  std::string spaces = "\r";
  spaces.append(width_, ' ').append("\r");
  return spaces;
}

void ProgressLine::erase() {
  if (width_ == 0) return;
  set_status_eraser("");
  write_stderr(eraser());
  // Cleared last, since eraser() builds its spaces from this width.
  width_ = 0;
}

void ProgressLine::finish() {
  if (!shown_) return;
  if (sequences_) return erase();
  // Forgetting the last drawing makes tick() draw the final counts even within progress_interval.
  last_drawn_.reset();
  tick();
  set_status_eraser("");
  write_stderr("\n");
}

}  // namespace hueloom
