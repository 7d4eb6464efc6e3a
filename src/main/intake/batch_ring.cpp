// A fixed ring of row buffers between two threads.
#include "main/intake/batch_ring.hpp"

namespace hueloom {

BatchRing::BatchRing(std::size_t slots, std::size_t slot_bytes)
    : slot_bytes_(slot_bytes), storage_(new std::uint8_t[slots * slot_bytes]), rows_(slots, 0) {}

std::uint8_t* BatchRing::free_slot() {
  std::unique_lock lock(mutex_);
  // The difference counts the batches not yet released, including one the consumer is still
  // reading, so that buffer is not overwritten.
  changed_.wait(lock, [&] { return published_ - released_ < rows_.size(); });
  // The counters only grow and the remainder picks the slot: with 3 slots and 4 batches published,
  // the next one goes to slot 1.
  return storage_.get() + published_ % rows_.size() * slot_bytes_;
}

void BatchRing::publish(std::uint32_t rows) {
  {
    const std::lock_guard lock(mutex_);
    rows_[published_ % rows_.size()] = rows;
    ++published_;
  }
  changed_.notify_all();
}

void BatchRing::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::optional<BatchRing::Batch> BatchRing::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return released_ < published_ || closed_; });
  // Reached with nothing pending only after close(); batches published before it are still
  // delivered first.
  if (released_ == published_) return std::nullopt;
  const std::size_t slot = released_ % rows_.size();
  return Batch{storage_.get() + slot * slot_bytes_, rows_[slot]};
}

void BatchRing::release() {
  {
    const std::lock_guard lock(mutex_);
    ++released_;
  }
  changed_.notify_all();
}

}  // namespace hueloom
