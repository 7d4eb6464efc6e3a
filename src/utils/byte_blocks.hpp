// Bytes of unknown length gathered in blocks that never move, and joined once
// at the end: a growing vector would copy everything it holds at each growth,
// and its last growth would hold the old and the new buffer at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hueloom {

/// A byte buffer that grows by whole blocks, up to a bound of its own.
class ByteBlocks {
public:
  /// At most `max_size` bytes; the first block takes `first_block` of them
  /// (a length known beforehand lets every byte land in one block).
  ByteBlocks(std::size_t max_size, std::size_t first_block);

  /// The bytes written so far.
  std::size_t size() const { return size_; }

  /// The unwritten rest of the last block, after adding a block when it is
  /// full; empty once `max_size` bytes are written. Throws std::bad_alloc.
  std::span<std::uint8_t> space();

  /// Marks the first `count` bytes of space() as written.
  void commit(std::size_t count);

  /// Appends `data`; false, appending nothing, when that would pass
  /// `max_size`. Throws std::bad_alloc.
  bool append(std::span<const std::uint8_t> data);

  /// Every byte in one vector: the first block itself when it holds them
  /// all, else a copy into which each block is moved and then freed, so that
  /// at most one block is held twice. Throws std::bad_alloc.
  std::vector<std::uint8_t> join() &&;

private:
  std::size_t next_block_size() const;

  std::size_t max_size_;
  std::size_t first_block_;
  std::size_t size_ = 0;
  // Each block is as long as its capacity; the last one is written up to
  // last_used_, the others in full.
  std::vector<std::vector<std::uint8_t>> blocks_;
  std::size_t last_used_ = 0;
};

}  // namespace hueloom
