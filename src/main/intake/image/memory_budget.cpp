// The run's memory budget: takes that wait, and the way out when every
// holder waits for another.
#include "main/intake/image/memory_budget.hpp"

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
  for (const MemoryHold* other = first_waiting_; other != nullptr; other = other->next_waiting_) {
    if (other == &hold || other->evicted_) continue;
    if (other->held_ > 0 || other->ticket_ < hold.ticket_) return false;
  }
  return true;
}

bool MemoryBudget::stuck() const {
  std::size_t waiting_holders = 0;
  for (const MemoryHold* hold = first_waiting_; hold != nullptr; hold = hold->next_waiting_) {
    if (hold->evicted_) continue;
    // One that can go on will, once it wakes.
    if (fits(*hold, hold->wanted_)) return false;
    if (hold->held_ > 0) ++waiting_holders;
  }
  return holders_ > 0 && waiting_holders == holders_;
}

void MemoryBudget::evict_one() {
  // The youngest that can start over; failing that (inputs that cannot be
  // read again), the youngest, whose input then fails.
  MemoryHold* victim = nullptr;
  for (MemoryHold* hold = first_waiting_; hold != nullptr; hold = hold->next_waiting_) {
    if (hold->evicted_ || hold->held_ == 0) continue;
    const auto rank = [](const MemoryHold* h) { return std::pair{h->restartable_, h->ticket_}; };
    if (victim == nullptr || rank(hold) > rank(victim)) victim = hold;
  }
  if (victim != nullptr) victim->evicted_ = true;
}

void MemoryBudget::unlink(MemoryHold& hold) {
  for (MemoryHold** link = &first_waiting_; *link != nullptr; link = &(*link)->next_waiting_) {
    if (*link == &hold) {
      *link = hold.next_waiting_;
      hold.next_waiting_ = nullptr;
      --waiting_;
      return;
    }
  }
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
    next_waiting_ = budget_.first_waiting_;
    budget_.first_waiting_ = this;
    ++budget_.waiting_;
    budget_.changed_.notify_all();  // a waiter may now see that all are stuck
    while (!evicted_ && !budget_.fits(*this, bytes)) {
      if (budget_.stuck()) {
        budget_.evict_one();
        budget_.changed_.notify_all();
        continue;
      }
      budget_.changed_.wait(lock);
    }
    budget_.unlink(*this);
    // A waiting input fewer: a newcomer behind it may come in now.
    budget_.changed_.notify_all();
    if (evicted_) return Unexpected{insufficient_memory_error()};
  }
  if (held_ == 0 && bytes > 0) ++budget_.holders_;
  held_ += bytes;
  budget_.held_ += bytes;
  return std::monostate{};
}

void MemoryHold::give_back(std::uint64_t bytes) {
  if (bytes == 0) return;
  {
    const std::lock_guard<std::mutex> lock(budget_.mutex_);
    held_ -= bytes;
    budget_.held_ -= bytes;
    if (held_ == 0) --budget_.holders_;
  }
  budget_.changed_.notify_all();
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
