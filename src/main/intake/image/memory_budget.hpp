// The memory a run may hold for its inputs, shared by its parallel jobs:
// each input's encoded bytes, the frames its decoder must hold whole and
// its library's buffers are taken from one budget, and given back when the
// input is done.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <variant>
#include <vector>

#include "main/intake/image/intake_error.hpp"
#include "utils/expected.hpp"

namespace hueloom {

class MemoryHold;

/// The budget of one run, thread-safe. An input takes from it through its
/// MemoryHold. A take that does not fit beside what the other inputs hold
/// waits until they give enough back; only a take that would not fit the
/// budget with nothing else held fails. While an input that already holds
/// bytes waits, no input that holds nothing is let in, so that the inputs
/// under way finish first. When every input that holds bytes waits for
/// another, none could ever go on: the youngest of them that can be read
/// again is told to give everything back and start over (see
/// MemoryHold::evicted()), and takes its place again before any younger
/// input, so that the run always goes on. (An input that cannot be read
/// again is evicted only when no other can be, and then fails.)
class MemoryBudget {
public:
  explicit MemoryBudget(std::uint64_t bytes) : size_(bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  std::uint64_t size() const { return size_; }
  /// Bytes held by all inputs now.
  std::uint64_t held() const;
  /// Takes that wait now.
  std::size_t waiting() const;

private:
  friend class MemoryHold;

  // The lock held for each.
  /// Whether `hold` may take `bytes` now.
  bool fits(const MemoryHold& hold, std::uint64_t bytes) const;
  /// Whether every input that holds bytes waits and none of them can go on.
  bool stuck() const;
  /// Evicts the youngest waiting holder, one that can start over first.
  void evict_one();
  /// Wakes the waiting takes that may go on: those of the inputs under way,
  /// and the oldest newcomer's. The others could not, so a release wakes
  /// a few threads, not every waiting job.
  void wake_eligible();
  void enqueue(MemoryHold& hold);
  void dequeue(MemoryHold& hold);

  const std::uint64_t size_;
  mutable std::mutex mutex_;
  std::uint64_t held_ = 0;
  std::uint64_t next_ticket_ = 0;
  std::size_t holders_ = 0;                         ///< holds with bytes
  std::size_t waiting_ = 0;                         ///< waiting takes
  std::vector<MemoryHold*> waiting_holders_;        ///< waiting takes of holds with bytes, not evicted
  std::map<std::uint64_t, MemoryHold*> newcomers_;  ///< waiting takes of holds with none, by ticket
};

/// What one input holds of a budget, given back when the hold goes. Used by
/// one thread at a time.
class MemoryHold {
public:
  /// `restartable`: the input can be read again from its start (a file or
  /// URL, not standard input), so that the budget may evict it.
  explicit MemoryHold(MemoryBudget& budget, bool restartable = false);
  ~MemoryHold();
  MemoryHold(const MemoryHold&) = delete;
  MemoryHold& operator=(const MemoryHold&) = delete;

  /// Adds `bytes` to what this input holds, waiting while the other inputs
  /// hold what it lacks. "Image is too large" when what it holds and
  /// `bytes` exceed the whole budget; "Insufficient memory" when it was
  /// evicted while it waited.
  Expected<std::monostate, IntakeError> take(std::uint64_t bytes);
  /// Gives `bytes` of what it holds back.
  void give_back(std::uint64_t bytes);
  /// Gives back everything, and forgets an eviction: for the start over. The
  /// input keeps its place among the others.
  void restart();

  std::uint64_t held() const { return held_; }
  /// Whether the budget told this input to give back everything and start
  /// over: every take fails until restart().
  bool evicted() const;

  MemoryBudget& budget() const { return budget_; }

private:
  friend class MemoryBudget;

  MemoryBudget& budget_;
  const bool restartable_;
  std::uint64_t ticket_ = 0;  ///< the order of the holds' making: the oldest is lowest
  // Guarded by the budget's mutex (held_ is read unlocked by its owner).
  std::uint64_t held_ = 0;
  std::uint64_t wanted_ = 0;  ///< what a waiting take asks for
  bool evicted_ = false;
  enum class Queue { none, holders, newcomers } queued_ = Queue::none;
  std::condition_variable wake_;  ///< its waiting take: it may go on
};

}  // namespace hueloom
