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

/// Rows per batch for rows of `row_bytes` in an image of `height` rows:
/// enough rows that the handing over costs little, few enough that a batch
/// stays in cache until the reader has taken it, never more than the image.
std::uint32_t ring_batch_rows(std::size_t row_bytes, std::uint32_t height);

/// Buffers for a ring of `batch_rows`-row batches: a few, so that the
/// writer can run ahead a little, and never more than the image's rows
/// fill, so that the ring is bounded by the image size as well.
std::size_t ring_slots(std::uint32_t batch_rows, std::uint32_t height);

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
