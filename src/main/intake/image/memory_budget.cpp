// The run's memory budget: takes that wait, and the way out when every
// holder waits for another.
#include "main/intake/image/memory_budget.hpp"

#include <algorithm>
#include <utility>

namespace hueloom {

std::uint64_t MemoryBudget::held() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

std::size_t MemoryBudget::waiting() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

bool MemoryBudget::fits(const MemoryHold& hold, std::uint64_t bytes) const {
  if (bytes > size_ - held_) return false;
  if (hold.held_ > 0) return true;
  // An input that holds nothing yet comes in only when no input under way
  // waits, and after the older ones that wait to come in.
  if (!waiting_holders_.empty()) return false;
  return newcomers_.empty() || newcomers_.begin()->first >= hold.ticket_;
}

bool MemoryBudget::stuck() const {
  if (holders_ == 0 || waiting_holders_.size() != holders_) return false;
  // One that can go on will, once it wakes.
  return std::none_of(waiting_holders_.begin(), waiting_holders_.end(),
                      [this](const MemoryHold* hold) { return fits(*hold, hold->wanted_); });
}

void MemoryBudget::evict_one() {
  // The youngest that can start over; failing that (inputs that cannot be
  // read again), the youngest, whose input then fails.
  const auto rank = [](const MemoryHold* h) { return std::pair{h->restartable_, h->ticket_}; };
  const auto victim = std::max_element(waiting_holders_.begin(), waiting_holders_.end(),
                                       [&](const MemoryHold* a, const MemoryHold* b) { return rank(a) < rank(b); });
  if (victim == waiting_holders_.end()) return;
  MemoryHold& evicted = **victim;
  evicted.evicted_ = true;
  dequeue(evicted);
  evicted.wake_.notify_one();
}

void MemoryBudget::wake_eligible() {
  for (MemoryHold* hold : waiting_holders_) hold->wake_.notify_one();
  if (!newcomers_.empty()) newcomers_.begin()->second->wake_.notify_one();
}

void MemoryBudget::enqueue(MemoryHold& hold) {
  if (hold.held_ > 0) {
    waiting_holders_.push_back(&hold);
    hold.queued_ = MemoryHold::Queue::holders;
  } else {
    newcomers_.emplace(hold.ticket_, &hold);
    hold.queued_ = MemoryHold::Queue::newcomers;
  }
}

void MemoryBudget::dequeue(MemoryHold& hold) {
  if (hold.queued_ == MemoryHold::Queue::holders) {
    waiting_holders_.erase(std::find(waiting_holders_.begin(), waiting_holders_.end(), &hold));
  } else if (hold.queued_ == MemoryHold::Queue::newcomers) {
    newcomers_.erase(hold.ticket_);
  }
  hold.queued_ = MemoryHold::Queue::none;
}

MemoryHold::MemoryHold(MemoryBudget& budget, bool restartable) : budget_(budget), restartable_(restartable) {
  const std::lock_guard<std::mutex> lock(budget_.mutex_);
  ticket_ = budget_.next_ticket_++;
}

MemoryHold::~MemoryHold() {
  give_back(held_);
}

Expected<std::monostate, IntakeError> MemoryHold::take(std::uint64_t bytes) {
  if (bytes == 0) return std::monostate{};
  std::unique_lock<std::mutex> lock(budget_.mutex_);
  if (evicted_) return Unexpected{insufficient_memory_error()};
  if (held_ > budget_.size_ || bytes > budget_.size_ - held_) return Unexpected{too_large_error()};
  if (!budget_.fits(*this, bytes)) {
    wanted_ = bytes;
    budget_.enqueue(*this);
    ++budget_.waiting_;
    while (!evicted_ && !budget_.fits(*this, bytes)) {
      if (budget_.stuck()) {
        budget_.evict_one();
        continue;
      }
      wake_.wait(lock);
    }
    budget_.dequeue(*this);
    --budget_.waiting_;
    // A waiting input fewer: the next newcomer may come in now.
    budget_.wake_eligible();
    if (evicted_) return Unexpected{insufficient_memory_error()};
  }
  if (held_ == 0) ++budget_.holders_;
  held_ += bytes;
  budget_.held_ += bytes;
  return std::monostate{};
}

void MemoryHold::give_back(std::uint64_t bytes) {
  if (bytes == 0) return;
  const std::lock_guard<std::mutex> lock(budget_.mutex_);
  held_ -= bytes;
  budget_.held_ -= bytes;
  if (held_ == 0) --budget_.holders_;
  budget_.wake_eligible();
}

void MemoryHold::restart() {
  give_back(held_);
  const std::lock_guard<std::mutex> lock(budget_.mutex_);
  evicted_ = false;
}

bool MemoryHold::evicted() const {
  const std::lock_guard<std::mutex> lock(budget_.mutex_);
  return evicted_;
}

}  // namespace hueloom
