#include "lib/worker_pool.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "lib/pieces.hpp"

namespace hueloom::detail {

namespace {

constexpr std::uint64_t pack(std::uint32_t batch, std::size_t count, std::size_t next) {
  return std::uint64_t{batch} << 32 | std::uint64_t{count} << 16 | next;
}

/// Whether `ready` turns true within a few microseconds of polling: the
/// clustering publishes its next batch moments after the last one ends,
/// and sleeping and waking a thread costs far more than that.
template <class Ready>
bool soon(const Ready& ready) {
  for (int i = 0; i < 64; ++i) {
    if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  for (int i = 0; i < 16; ++i) {
    if (ready()) return true;
    std::this_thread::yield();  // to a thread that still has a task
  }
  return ready();
}

}  // namespace

WorkerPool::WorkerPool(int count) {
  threads_.reserve(static_cast<std::size_t>(count));
  try {
    for (int w = 0; w < count; ++w) threads_.emplace_back(&WorkerPool::serve, this);
  } catch (const std::system_error& e) {
    stop();
    throw std::runtime_error(std::string("failed to spawn scoped thread: ") + e.what());
  }
}

WorkerPool::~WorkerPool() {
  stop();
}

void WorkerPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  if (count > 0xffff) throw std::length_error("too many tasks for one batch");
  std::uint32_t batch;
  {
    // Every task of the previous batch has ended, so no thread reads these.
    std::lock_guard lock(mutex_);
    task_ = &task;
    errors_.assign(count, nullptr);
    finished_.store(0, std::memory_order_relaxed);
    batch = ++batch_;
    state_.store(pack(batch, count, 0), std::memory_order_release);
  }
  wake_.notify_all();

  work(batch);
  const auto finished = [&] { return finished_.load(std::memory_order_acquire) == count; };
  if (!soon(finished)) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, finished);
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
    if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
      // Under the mutex, so that the caller cannot miss it between its
      // check and its wait.
      std::lock_guard lock(mutex_);
      done_.notify_one();
    }
    state = state_.load(std::memory_order_acquire);
  }
}

void WorkerPool::serve() {
  std::uint32_t seen = 0;
  for (;;) {
    // A batch published while polling is taken without the mutex: taking a
    // task synchronizes with its publication (see work()).
    std::uint32_t batch = seen;
    if (soon([&] {
          return (batch = static_cast<std::uint32_t>(state_.load(std::memory_order_acquire) >> 32)) != seen;
        })) {
      seen = batch;
      work(seen);
      continue;
    }
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return stopping_ || batch_ != seen; });
    if (stopping_) return;
    seen = batch_;
    lock.unlock();
    work(seen);
  }
}

namespace {

thread_local int wanted_workers = worker_count;

}  // namespace

WorkerPool& calling_thread_pool() {
  thread_local std::unique_ptr<WorkerPool> pool;
  if (pool && pool->size() != wanted_workers) pool.reset();
  if (!pool) pool = std::make_unique<WorkerPool>(wanted_workers);
  return *pool;
}

void set_calling_thread_workers(int count) {
  wanted_workers = std::clamp(count, 0, worker_count);
}

}  // namespace hueloom::detail
