/*
 * Runs a reader thread and a pool of workers over one deque and hands the results back in input
 * order. The reader appends slots, workers take them by an index counted from the front, and
 * next() removes the front slot once its result is there. One mutex guards the window, and it is
 * released around the calls of the reader, the intake and the `waiting` callback, so a slow call
 * holds up no other thread's bookkeeping.
 */
#include "main/cli/intake_window.hpp"

#include <system_error>
#include <utility>

namespace hueloom {

IntakeWindow::IntakeWindow(Reader read, Intake intake, unsigned jobs, ProgressCounts& counts)
    : read_(std::move(read)), intake_(std::move(intake)), counts_(counts), capacity_(2 * std::size_t{jobs}) {
  try {
    threads_.reserve(jobs + 1);
    threads_.emplace_back(&IntakeWindow::read_all, this);
    for (unsigned j = 0; j < jobs; ++j) threads_.emplace_back(&IntakeWindow::work, this);
  } catch (const std::system_error&) {
    // The destructor does not run when the constructor throws, and destroying a joinable
    // std::thread ends the program, so the threads already started are joined here.
    close();
    throw;
  }
}

IntakeWindow::~IntakeWindow() {
  close();
}

void IntakeWindow::close() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that no thread can check its condition, miss the notification and then
    // sleep on.
    closing_ = true;
  }
  space_.notify_all();
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void IntakeWindow::read_all() {
  std::size_t read = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      space_.wait(lock, [this] { return closing_ || slots_.size() < capacity_; });
      if (closing_) break;
    }
    // Only this thread adds slots, so the one read now has its room.
    auto input = read_();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!input) stop_ = std::move(input).error();
    if (!input || !*input) break;
    slots_.push_back(Slot{std::move(**input), std::nullopt});
    ++read;
    work_.notify_one();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    read_to_end_ = true;
    if (!stop_) counts_.total = read;
  }
  work_.notify_all();
  finished_.notify_all();
}

void IntakeWindow::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return closing_ || read_to_end_ || started_ < slots_.size(); });
    if (closing_ || started_ == slots_.size()) return;
    Slot& slot = slots_[started_++];
    lock.unlock();
    auto result = intake_(slot.input);
    counts_.failed += result ? 0 : 1;
    counts_.done += 1;
    lock.lock();
    slot.result.emplace(std::move(result));
    finished_.notify_all();
  }
}

Expected<std::optional<FinishedInput>, std::string> IntakeWindow::next(const std::function<void()>& waiting) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!slots_.empty() && slots_.front().result) {
      FinishedInput finished{std::move(slots_.front().input), std::move(*slots_.front().result)};
      slots_.pop_front();
      // started_ counts from the front, so it shifts with the slots: with 3 taken, removing the
      // front leaves 2, still the index of the first untaken slot.
      --started_;
      space_.notify_one();
      return std::optional<FinishedInput>(std::move(finished));
    }
    // The reader's error comes out only once the slots read before it are gone.
    if (slots_.empty() && read_to_end_) {
      if (stop_) return Unexpected{*stop_};
      return std::optional<FinishedInput>();
    }
    if (finished_.wait_for(lock, progress_interval) == std::cv_status::timeout) {
      lock.unlock();
      waiting();
      lock.lock();
    }
  }
}

}  // namespace hueloom
