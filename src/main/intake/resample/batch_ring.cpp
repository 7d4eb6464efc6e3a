// A fixed ring of row buffers between two threads.
#include "main/intake/resample/batch_ring.hpp"

#include <algorithm>

namespace hueloom {
namespace {

// Bytes per batch, and the most rows one holds.
constexpr std::size_t batch_bytes = 256u << 10;
constexpr std::uint32_t max_batch_rows = 16;
// Batches in the ring.
constexpr std::size_t batch_slots = 4;

}  // namespace

// A 100,000-byte row gives 262,144 / 100,000 = 2 rows; a row over 256 KiB gives 0, raised to 1.
// Taking the height as at least 1 keeps the clamp's upper bound from falling below its lower one.
std::uint32_t ring_batch_rows(std::size_t row_bytes, std::uint32_t height) {
  return static_cast<std::uint32_t>(std::clamp<std::size_t>(batch_bytes / std::max<std::size_t>(row_bytes, 1), 1,
                                                            std::min(max_batch_rows, std::max(height, 1u))));
}

std::size_t ring_slots(std::uint32_t batch_rows, std::uint32_t height) {
  // Rounds up: 40 rows in batches of 16 need 3 slots.
  return std::clamp<std::size_t>((std::size_t{height} + batch_rows - 1) / batch_rows, 1, batch_slots);
}

BatchRing::BatchRing(std::size_t slots, std::size_t slot_bytes)
    : slot_bytes_(slot_bytes), storage_(new std::uint8_t[slots * slot_bytes]), rows_(slots, 0) {}

std::uint8_t* BatchRing::free_slot() {
  std::unique_lock lock(mutex_);
  // Both counters only grow, so their difference is the number of slots in use, and the remainder
  // picks the slot.
  changed_.wait(lock, [&] { return published_ - released_ < rows_.size(); });
  return storage_.get() + published_ % rows_.size() * slot_bytes_;
}

void BatchRing::publish(std::uint32_t rows) {
  {
    const std::lock_guard lock(mutex_);
    // Stored before the count goes up, under the same lock, so next() finds it set.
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
  // Batches published before close() are still handed out first.
  if (released_ == published_) return std::nullopt;
  const std::size_t slot = released_ % rows_.size();
  return Batch{storage_.get() + slot * slot_bytes_, rows_[slot]};
}

void BatchRing::release() {
  {
    const std::lock_guard lock(mutex_);
    // Until this step, next() would return the same batch again.
    ++released_;
  }
  changed_.notify_all();
}

}  // namespace hueloom
