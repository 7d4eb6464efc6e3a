// A fixed set of worker threads that run one job after another, so that
// the clustering starts its threads once per call instead of once per
// iteration.
#pragma once

#include <condition_variable>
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
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Runs job(w) on worker w for every worker and waits for all of them.
  /// The first failure, in worker order, is rethrown.
  void run(const std::function<void(int)>& job);

private:
  void serve(int w);
  void stop();

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;
  std::uint64_t generation_ = 0;
  int pending_ = 0;
  bool stopping_ = false;
  std::vector<std::exception_ptr> errors_;
  std::vector<std::thread> threads_;
};

}  // namespace hueloom::detail
