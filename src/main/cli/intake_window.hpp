// Intake of several inputs at once (-j): a bounded window of inputs in
// flight, whose results come out in input order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hueloom/image_palette.hpp"
#include "main/cli/input_source.hpp"
#include "main/cli/progress_line.hpp"
#include "main/intake/image/intake_error.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// One input and what intake made of it.
struct FinishedInput {
  RunInput input;
  Expected<ImagePalette, IntakeError> result;
};

class IntakeWindow {
public:
  /// Gives the next input, std::nullopt after the last, or the line that
  /// ends the run in the place of the input that could not be read.
  using Reader = std::function<Expected<std::optional<RunInput>, std::string>()>;
  /// Makes the palette of one input; called on several threads at once.
  using Intake = std::function<Expected<ImagePalette, IntakeError>(const RunInput&)>;

  /// Starts a reader thread, which calls `read` until the end or an error,
  /// and `jobs` worker threads, which run `intake` on the inputs read, the
  /// oldest first. At most 2 * jobs inputs are read and not yet handed out
  /// by next(): the reader waits while the oldest unfinished input holds
  /// the others up. Each finished input counts in `counts`, whose total is
  /// set when the reader reaches the end. Throws std::system_error, with no
  /// thread left running, when a thread cannot start.
  IntakeWindow(Reader read, Intake intake, unsigned jobs, ProgressCounts& counts);
  /// Lets the threads end: workers start no further input, and the reader
  /// reads no further once its current call returns; waits for them.
  ~IntakeWindow();
  IntakeWindow(const IntakeWindow&) = delete;
  IntakeWindow& operator=(const IntakeWindow&) = delete;

  /// The next input in input order, once its intake has finished;
  /// std::nullopt after the last; the reader's error where it stopped.
  /// While it waits, `waiting` is called every progress_interval.
  Expected<std::optional<FinishedInput>, std::string> next(const std::function<void()>& waiting);

private:
  /// An input read, and its result once a worker has finished it.
  struct Slot {
    RunInput input;
    std::optional<Expected<ImagePalette, IntakeError>> result;
  };

  void read_all();
  void work();
  void close();

  Reader read_;
  Intake intake_;
  ProgressCounts& counts_;
  const std::size_t capacity_;

  // Guarded by mutex_. Slots leave only from the front and only once
  // finished, and a deque's elements stay in place when others are added
  // or removed at its ends, so a worker keeps its slot's address unlocked.
  std::mutex mutex_;
  std::condition_variable space_;     ///< to the reader: a slot left the window
  std::condition_variable work_;      ///< to the workers: an input was read, or the end
  std::condition_variable finished_;  ///< to next(): an input finished, or the end
  std::deque<Slot> slots_;            ///< the window, oldest first
  std::size_t started_ = 0;           ///< the slots from the front that workers took
  bool read_to_end_ = false;          ///< the reader has stopped
  std::optional<std::string> stop_;   ///< the reader's error, after the last slot
  bool closing_ = false;              ///< the destructor runs

  std::vector<std::thread> threads_;
};

}  // namespace hueloom
