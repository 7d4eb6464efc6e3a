#include "lib/worker_pool.hpp"

#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {

void spin(std::size_t steps) {
  volatile std::size_t sink = 0;
  for (std::size_t i = 0; i < steps; ++i) sink = sink + i;
}

TEST(WorkerPool, ManyShortBatchesRunEveryTaskOnce) {
  // Short batches one after another, and pools started and stopped in a
  // row, are where a lost wake-up would hang.
  for (int pool = 0; pool < 1000; ++pool) {
    hueloom::detail::WorkerPool workers(5);
    for (int batch = 0; batch < 8; ++batch) {
      const std::size_t count = 1 + static_cast<std::size_t>(batch % 7);
      std::vector<std::atomic<int>> runs(count);
      workers.run(count, [&](std::size_t i) {
        ++runs[i];
        spin(i * 3000);
      });
      spin(20000);  // the caller's own work between batches, while workers sleep
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << pool << " " << batch << " " << i;
    }
  }
}

TEST(WorkerPool, TheLowestFailingTaskIsRethrownAfterEveryTaskEnded) {
  hueloom::detail::WorkerPool workers(5);
  std::atomic<int> ended{0};
  try {
    workers.run(40, [&](std::size_t i) {
      ++ended;
      if (i == 17 || i == 31) throw std::runtime_error("task " + std::to_string(i));
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 17");
  }
  EXPECT_EQ(ended.load(), 40);
  // The pool still runs batches after a failure.
  std::atomic<int> after{0};
  workers.run(3, [&](std::size_t) { ++after; });
  EXPECT_EQ(after.load(), 3);
}

}  // namespace
