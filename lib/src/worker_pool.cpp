/*
 * Runs numbered tasks in batches on threads that sleep on a batch counter in between. run()
 * publishes a batch in one packed word, wakes the threads and takes tasks itself. work() claims
 * task numbers from that word by compare-and-swap, and the last task to end wakes the caller. Only
 * one run() may be active at a time, since task_, errors_ and finished_ belong to the current
 * batch.
 */
#include "worker_pool.hpp"

#include <stdexcept>
#include <string>
#include <system_error>

namespace hueloom::detail {

namespace {

// Batch 1 with 40 tasks packs to 0x0000000100280000, and adding 1 takes a task. The task number
// stops at the count, at most 0xffff, so it never carries into the count.
constexpr std::uint64_t pack(std::uint32_t batch, std::size_t count, std::size_t next) {
  return std::uint64_t{batch} << 32 | std::uint64_t{count} << 16 | next;
}

}  // namespace

WorkerPool::WorkerPool(int count) {
  threads_.reserve(static_cast<std::size_t>(count));
  try {
    for (int w = 0; w < count; ++w) threads_.emplace_back(&WorkerPool::serve, this);
  } catch (const std::system_error& e) {
    // The destructor does not run when a constructor throws, and destroying a joinable thread ends
    // the process.
    stop();
    throw std::runtime_error(std::string("failed to spawn scoped thread: ") + e.what());
  }
}

WorkerPool::~WorkerPool() {
  stop();
}

void WorkerPool::stop() {
  stopping_ = true;
  // The threads sleep on batch_, so it must change, after stopping_ is set, for them to wake and
  // see the stop.
  ++batch_;
  batch_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  if (count > 0xffff) throw std::length_error("too many tasks for one batch");
  // Every task of the previous batch has ended, so no thread reads these.
  task_ = &task;
  errors_.assign(count, nullptr);
  finished_.store(0, std::memory_order_relaxed);
  const std::uint32_t batch = batch_.load(std::memory_order_relaxed) + 1;
  // The release store publishes task_ and errors_ to whichever thread claims a task from this
  // word.
  state_.store(pack(batch, count, 0), std::memory_order_release);
  batch_.store(batch, std::memory_order_release);
  batch_.notify_all();

  work(batch);
  for (std::size_t done = finished_.load(std::memory_order_acquire); done != count;
       done = finished_.load(std::memory_order_acquire)) {
    finished_.wait(done, std::memory_order_acquire);
  }
  for (std::exception_ptr& error : errors_) {
    if (error) std::rethrow_exception(error);
  }
}

void WorkerPool::work(std::uint32_t batch) {
  std::uint64_t state = state_.load(std::memory_order_acquire);
  for (;;) {
    const std::size_t count = (state >> 16) & 0xffff, next = state & 0xffff;
    if (state >> 32 != batch || next >= count) return;
    if (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      continue;
    }
    // The batch cannot end before this task does, so task_ and errors_
    // stay those of this batch until then.
    try {
      (*task_)(next);
    } catch (...) {
      errors_[next] = std::current_exception();
    }
    if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) finished_.notify_all();
    state = state_.load(std::memory_order_acquire);
  }
}

void WorkerPool::serve() {
  std::uint32_t seen = 0;
  for (;;) {
    batch_.wait(seen, std::memory_order_acquire);
    if (stopping_.load(std::memory_order_acquire)) return;
    seen = batch_.load(std::memory_order_acquire);
    work(seen);
  }
}

}  // namespace hueloom::detail
