// A fixed ring of row buffers handed from one producer thread to one
// consumer thread in order: the producer waits while every buffer is full,
// the consumer while none is, so memory stays bounded whichever is faster.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace hueloom {

class BatchRing {
public:
  struct Batch {
    const std::uint8_t* data;
    std::uint32_t rows;
  };

  /// `slots` buffers of `slot_bytes` each. Throws std::bad_alloc.
  BatchRing(std::size_t slots, std::size_t slot_bytes);

  /// Producer: the buffer to fill next, once the consumer has given it back.
  std::uint8_t* free_slot();
  /// Producer: hands the buffer from free_slot(), holding `rows` rows, over.
  void publish(std::uint32_t rows);
  /// Producer: no more batches will come.
  void close();

  /// Consumer: the next batch, waiting for it; nothing once the ring is
  /// closed and every batch has been taken.
  std::optional<Batch> next();
  /// Consumer: gives the buffer of the batch from next() back.
  void release();

private:
  std::size_t slot_bytes_;
  std::unique_ptr<std::uint8_t[]> storage_;  // not zero-filled: every row is written before it is read
  std::vector<std::uint32_t> rows_;          // rows held per slot
  std::size_t published_ = 0;                // batches handed over so far
  std::size_t released_ = 0;                 // batches given back so far
  bool closed_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace hueloom
