#include "utils/byte_blocks.hpp"

#include <algorithm>

namespace hueloom {
namespace {

// Blocks double from the smallest to the largest size: few blocks for a
// large body, little unused space for a small one. Blocks of the largest
// size are above the allocator's mapping threshold, so freeing one returns
// its memory to the system at once, and joining holds at most one of them
// twice.
constexpr std::size_t smallest_block = 64u << 10;
constexpr std::size_t largest_block = 32u << 20;

}  // namespace

ByteBlocks::ByteBlocks(std::size_t max_size, std::size_t first_block)
    : max_size_(max_size), first_block_(std::max<std::size_t>(first_block, 1)) {}

std::size_t ByteBlocks::next_block_size() const {
  const std::size_t wanted =
      blocks_.empty() ? first_block_ : std::clamp(2 * blocks_.back().capacity(), smallest_block, largest_block);
  return std::min(wanted, max_size_ - size_);
}

std::vector<std::uint8_t>& ByteBlocks::open_block() {
  if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
    const std::size_t length = next_block_size();
    blocks_.emplace_back().reserve(length);
  }
  return blocks_.back();
}

bool ByteBlocks::append(std::span<const std::uint8_t> data) {
  keep(0);
  if (data.size() > max_size_ - size_) return false;
  while (!data.empty()) {
    std::vector<std::uint8_t>& last = open_block();
    // Within the capacity: the block never moves.
    const std::size_t count = std::min(last.capacity() - last.size(), data.size());
    last.insert(last.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
    size_ += count;
    data = data.subspan(count);
  }
  return true;
}

std::span<const std::uint8_t> ByteBlocks::front() const {
  if (blocks_.empty()) return {};
  const std::size_t kept = blocks_.front().size() - (blocks_.size() == 1 ? pending_ : 0);
  return {blocks_.front().data(), kept};
}

std::span<std::uint8_t> ByteBlocks::room(std::size_t at_most) {
  keep(0);
  if (size_ == max_size_ || at_most == 0) return {};
  std::vector<std::uint8_t>& last = open_block();
  const std::size_t start = last.size();
  // Within the capacity: the block never moves; only the room is filled.
  pending_ = std::min({last.capacity() - start, at_most, max_size_ - size_});
  last.resize(start + pending_);
  return {last.data() + start, pending_};
}

void ByteBlocks::keep(std::size_t count) {
  if (pending_ == 0) return;
  std::vector<std::uint8_t>& last = blocks_.back();
  last.resize(last.size() - pending_ + std::min(count, pending_));
  size_ += std::min(count, pending_);
  pending_ = 0;
}

std::vector<std::uint8_t> ByteBlocks::join() && {
  keep(0);
  if (blocks_.size() == 1) return std::move(blocks_.front());
  std::vector<std::uint8_t> joined;
  // Reserved, not resized: the pages of the copy are touched only as each
  // block is copied in, and that block is freed before the next.
  joined.reserve(size_);
  for (std::vector<std::uint8_t>& block : blocks_) {
    joined.insert(joined.end(), block.begin(), block.end());
    std::vector<std::uint8_t>{}.swap(block);
  }
  return joined;
}

}  // namespace hueloom
