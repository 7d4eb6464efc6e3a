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
/// Blocks are reserved, not filled: memory is taken only as bytes arrive,
/// so a length announced but never sent costs nothing.
class ByteBlocks {
public:
  /// At most `max_size` bytes; the first block takes `first_block` of them
  /// (a length known beforehand lets every byte land in one block).
  ByteBlocks(std::size_t max_size, std::size_t first_block);

  /// The bytes appended so far.
  std::size_t size() const { return size_; }
  /// The bytes kept of the first block: the first bytes appended, all of
  /// them while they fit one block.
  std::span<const std::uint8_t> front() const;

  /// Appends `data`; false, appending nothing, when that would pass
  /// `max_size`. Throws std::bad_alloc.
  bool append(std::span<const std::uint8_t> data);

  /// Up to `at_most` bytes of room at the end, to be written in place (by
  /// read(), say) and then kept with keep(); empty at `max_size`. The room
  /// lies in one block, a new one when the last is full. Throws
  /// std::bad_alloc.
  std::span<std::uint8_t> room(std::size_t at_most);

  /// Keeps the first `count` bytes of the last room() and drops the rest.
  void keep(std::size_t count);

  /// Every byte in one vector: the first block itself when it holds them
  /// all, else a copy into which each block is moved and then freed, so that
  /// at most one block is held twice. Throws std::bad_alloc.
  std::vector<std::uint8_t> join() &&;

private:
  std::size_t next_block_size() const;
  /// The last block with room left, a new one when there is none.
  std::vector<std::uint8_t>& open_block();

  std::size_t max_size_;
  std::size_t first_block_;
  std::size_t size_ = 0;
  std::size_t pending_ = 0;  // bytes of the last room() not yet kept
  // Each block is written up to its capacity before the next is made.
  std::vector<std::vector<std::uint8_t>> blocks_;
};

}  // namespace hueloom
