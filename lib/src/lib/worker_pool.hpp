// A fixed set of worker threads that run one batch of tasks after another,
// so that the clustering starts its threads once per call instead of once
// per iteration.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hueloom::detail {

class WorkerPool {
public:
  /// Starts `count` threads. Throws std::runtime_error "failed to spawn
  /// scoped thread: <reason>" when one cannot be started.
  explicit WorkerPool(int count);
  /// The worker threads, besides the callers of run().
  int size() const { return static_cast<int>(threads_.size()); }
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Runs task(i) for every i < count (at most 65,535), each on whichever
  /// thread takes it first: the workers and the calling thread take the
  /// next task as soon as they are free. Returns once every task has
  /// ended; the failure of the lowest-numbered failing task is rethrown.
  void run(std::size_t count, const std::function<void(std::size_t)>& task);

private:
  void serve();
  /// Takes and runs tasks of batch `batch` until none is left.
  void work(std::uint32_t batch);
  void stop();

  // The batch being run, packed so that one compare-and-swap both checks
  // that a task belongs to the current batch and takes it: batch number
  // (32 bits), task count (16), next task (16). A worker that wakes late
  // finds no task left, or a newer batch, and takes nothing it must not.
  std::atomic<std::uint64_t> state_{0};
  std::atomic<std::uint32_t> finished_{0};  // tasks of the batch that ended
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::vector<std::exception_ptr> errors_;  // per task of the batch

  // Sleeping and waking: a new batch or the stop under the mutex, so that
  // no wake-up is lost.
  std::mutex mutex_;
  std::condition_variable wake_;  // workers: a new batch, or stop
  std::condition_variable done_;  // the caller: every task has ended
  std::uint32_t batch_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

/// The pool of the calling thread, of worker_count workers or as many as
/// set_calling_thread_workers() asked for, started on its first use (after
/// a change of the count, anew) and stopped when the thread ends: a thread that computes many
/// palettes (the tool's parallel jobs) starts its workers once, not once
/// per palette, since starting and ending threads costs every running
/// thread of the process (the kernel flushes their address translations).
/// Throws as the constructor does; the next call tries again.
WorkerPool& calling_thread_pool();

/// The number of workers of the calling thread's pool from its next use.
void set_calling_thread_workers(int count);

}  // namespace hueloom::detail
