// The run's memory budget shared by inputs on several threads: takes that
// wait for others to give back, newcomers held back while inputs under way
// wait, and the way out when every holder waits for another. The threads
// are observed through the budget's count of waiting takes, never timed.
#include "main/intake/image/memory_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace hueloom;

namespace {

// Waits until `count` takes wait in `budget`.
void await_waiting(const MemoryBudget& budget, std::size_t count) {
  while (budget.waiting() != count) std::this_thread::yield();
}

// A take of `bytes` on a thread of its own; its outcome once joined.
class TakeOnThread {
public:
  TakeOnThread(MemoryHold& hold, std::uint64_t bytes)
      : thread_([this, &hold, bytes] {
          auto taken = hold.take(bytes);
          message_ = taken ? "" : taken.error().message;
          done_ = true;
        }) {}
  ~TakeOnThread() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_; }
  /// Joins; "" for a take that succeeded, else its message.
  std::string outcome() {
    thread_.join();
    return message_;
  }

private:
  std::string message_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

TEST(MemoryBudget, ATakeWaitsUntilOthersGiveBack) {
  MemoryBudget budget(1000);
  MemoryHold first(budget), second(budget);
  ASSERT_TRUE(first.take(600));
  TakeOnThread waiting(second, 600);
  await_waiting(budget, 1);
  EXPECT_FALSE(waiting.done());
  first.give_back(600);
  EXPECT_EQ(waiting.outcome(), "");
  EXPECT_EQ(budget.held(), 600u);
  EXPECT_EQ(second.held(), 600u);
}

TEST(MemoryBudget, OnlyWhatCannotFitAloneFailsAndAtOnce) {
  MemoryBudget budget(1000);
  MemoryHold first(budget), second(budget);
  ASSERT_TRUE(first.take(900));
  EXPECT_EQ(second.take(1001).error().message, "Image is too large");
  ASSERT_TRUE(first.take(100));
  EXPECT_EQ(first.take(1).error().message, "Image is too large");
  EXPECT_TRUE(second.take(0));
  // What a hold held goes back when it goes.
  {
    MemoryHold gone(budget);
    first.give_back(1000);
    ASSERT_TRUE(gone.take(700));
  }
  EXPECT_EQ(budget.held(), 0u);
}

TEST(MemoryBudget, NewcomersWaitWhileAnInputUnderWayWaits) {
  MemoryBudget budget(1000);
  MemoryHold big(budget), growing(budget), newcomer(budget);
  ASSERT_TRUE(big.take(600));
  ASSERT_TRUE(growing.take(300));
  TakeOnThread more(growing, 200);  // 100 are free: it waits
  await_waiting(budget, 1);
  // 50 would fit, but the input under way comes first.
  TakeOnThread small(newcomer, 50);
  await_waiting(budget, 2);
  EXPECT_FALSE(small.done());
  big.give_back(600);
  EXPECT_EQ(more.outcome(), "");
  EXPECT_EQ(small.outcome(), "");
  EXPECT_EQ(budget.held(), 550u);
}

TEST(MemoryBudget, WhenEveryHolderWaitsTheYoungestThatCanStartOverIsEvicted) {
  // Two inputs hold 400 each of 1000 and each asks for 300 more: neither
  // could ever go on. The younger one that can be read again is evicted,
  // gives everything back and starts over; the other goes on.
  const struct {
    bool older_restartable, younger_restartable;
    bool younger_evicted;
  } cases[] = {{true, true, true}, {false, true, true}, {true, false, false}, {false, false, true}};
  for (const auto& c : cases) {
    MemoryBudget budget(1000);
    MemoryHold older(budget, c.older_restartable), younger(budget, c.younger_restartable);
    ASSERT_TRUE(older.take(400));
    ASSERT_TRUE(younger.take(400));
    TakeOnThread first(older, 300);
    await_waiting(budget, 1);
    TakeOnThread second(younger, 300);
    MemoryHold& evicted = c.younger_evicted ? younger : older;
    MemoryHold& kept = c.younger_evicted ? older : younger;
    TakeOnThread& evicted_take = c.younger_evicted ? second : first;
    TakeOnThread& kept_take = c.younger_evicted ? first : second;
    EXPECT_EQ(evicted_take.outcome(), "Insufficient memory") << c.younger_evicted;
    EXPECT_TRUE(evicted.evicted());
    EXPECT_FALSE(kept.evicted());
    EXPECT_FALSE(evicted.take(1));  // until it starts over
    evicted.restart();
    EXPECT_EQ(kept_take.outcome(), "");
    EXPECT_EQ(kept.held(), 700u);
    // Started over, it waits for its room like any other.
    TakeOnThread again(evicted, 400);
    await_waiting(budget, 1);
    kept.give_back(700);
    EXPECT_EQ(again.outcome(), "");
  }
}
