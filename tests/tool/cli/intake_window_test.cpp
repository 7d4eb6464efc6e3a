#include "main/cli/intake_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hueloom {
namespace {

using namespace std::chrono_literals;

// A reader of `count` inputs named "0", "1", ..., that fails in place of
// input `fail_at` (when below count), and remembers how far ahead of the
// consumer it got. The consumer counts an input as handed out once next()
// has returned it, by when the window may have read one more into the
// freed place: a window of w inputs shows as at most w + 1 ahead.
struct NumberedReader {
  std::size_t count = 0;
  std::size_t fail_at = SIZE_MAX;
  std::atomic<std::size_t> read{0};
  std::atomic<std::size_t> handed_out{0};
  std::atomic<std::size_t> most_ahead{0};

  IntakeWindow::Reader reader() {
    return [this]() -> Expected<std::optional<RunInput>, std::string> {
      const std::size_t n = read.load();
      if (n == fail_at) return Unexpected{std::string("list error at ") + std::to_string(n)};
      if (n == count) return std::optional<RunInput>();
      read = n + 1;
      const std::size_t ahead = n + 1 - handed_out.load();
      most_ahead = std::max(most_ahead.load(), ahead);
      return std::optional<RunInput>(RunInput{std::to_string(n), 5});
    };
  }
};

// An intake that takes longer for earlier inputs (so that later ones finish
// first), fails the inputs whose number is a multiple of `failing_every`
// (0: none), and counts how many run at once.
struct FakeIntake {
  std::size_t failing_every = 0;
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};

  IntakeWindow::Intake intake() {
    return [this](const RunInput& input) -> Expected<ImagePalette, IntakeError> {
      const int now = ++running;
      most_running = std::max(most_running.load(), now);
      const std::size_t n = std::stoul(input.text);
      std::this_thread::sleep_for(std::chrono::microseconds(200 * (7 - n % 7)));
      --running;
      if (failing_every != 0 && n % failing_every == 0) return Unexpected{IntakeError{"failed " + input.text}};
      ImagePalette result;
      result.elapsed_ms = n;
      return result;
    };
  }
};

// Every input's outcome, in the order next() gave them; "!" and the error
// at the end when the reader failed.
std::vector<std::string> drain(IntakeWindow& window, NumberedReader& reader) {
  std::vector<std::string> outcomes;
  for (;;) {
    auto next = window.next([] {});
    if (!next) {
      outcomes.push_back("!" + next.error());
      return outcomes;
    }
    if (!*next) return outcomes;
    ++reader.handed_out;
    const FinishedInput& finished = **next;
    outcomes.push_back(finished.result ? finished.input.text + "=" + std::to_string(finished.result->elapsed_ms)
                                       : finished.result.error().message);
  }
}

std::vector<std::string> expected_outcomes(std::size_t count, std::size_t failing_every) {
  std::vector<std::string> outcomes;
  for (std::size_t n = 0; n < count; ++n) {
    const std::string name = std::to_string(n);
    outcomes.push_back(failing_every != 0 && n % failing_every == 0 ? "failed " + name : name + "=" + name);
  }
  return outcomes;
}

TEST(IntakeWindow, GivesEveryOutcomeInInputOrderWithABoundedWindow) {
  const struct {
    unsigned jobs;
    std::size_t inputs;
    std::size_t failing_every;
  } cases[] = {
      {1, 0, 0}, {1, 5, 0}, {2, 1, 0}, {2, 40, 3}, {4, 100, 0}, {8, 100, 5}, {15, 3, 2}, {16, 200, 1},
  };
  for (const auto& c : cases) {
    NumberedReader reader{c.inputs};
    FakeIntake fake{c.failing_every};
    ProgressCounts counts;
    IntakeWindow window(reader.reader(), fake.intake(), c.jobs, counts);
    EXPECT_EQ(drain(window, reader), expected_outcomes(c.inputs, c.failing_every)) << c.jobs << " " << c.inputs;
    EXPECT_LE(reader.most_ahead.load(), 2 * std::size_t{c.jobs} + 1) << c.jobs << " " << c.inputs;
    EXPECT_LE(fake.most_running.load(), static_cast<int>(c.jobs)) << c.jobs << " " << c.inputs;
    EXPECT_EQ(counts.done.load(), c.inputs);
    const std::size_t failures = c.failing_every == 0 ? 0 : (c.inputs + c.failing_every - 1) / c.failing_every;
    EXPECT_EQ(counts.failed.load(), failures);
    EXPECT_EQ(counts.total.load(), c.inputs);
  }
}

TEST(IntakeWindow, ReaderErrorComesAfterTheInputsBeforeIt) {
  for (const unsigned jobs : {1u, 3u, 8u}) {
    NumberedReader reader{50, 7};
    FakeIntake fake;
    ProgressCounts counts;
    IntakeWindow window(reader.reader(), fake.intake(), jobs, counts);
    std::vector<std::string> want = expected_outcomes(7, 0);
    want.push_back("!list error at 7");
    EXPECT_EQ(drain(window, reader), want) << jobs;
    EXPECT_EQ(counts.total.load(), ProgressCounts::unknown) << jobs;
  }
}

TEST(IntakeWindow, ReaderWaitsWhileTheOldestInputHoldsUpOutput) {
  // The first input finishes only when released; the reader must stop at
  // the window's end however long the list, and every other input waits
  // behind the first.
  NumberedReader reader{1000000};
  std::atomic<bool> released{false};
  const IntakeWindow::Intake intake = [&](const RunInput& input) -> Expected<ImagePalette, IntakeError> {
    while (input.text == "0" && !released) std::this_thread::sleep_for(1ms);
    return ImagePalette{};
  };
  ProgressCounts counts;
  IntakeWindow window(reader.reader(), intake, 3, counts);
  for (int wait = 0; wait < 5000 && counts.done.load() < 5; ++wait) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);  // time for a reader that does not wait to read on
  EXPECT_EQ(reader.read.load(), 6u);
  EXPECT_EQ(counts.done.load(), 5u);
  EXPECT_EQ(counts.total.load(), ProgressCounts::unknown);
  released = true;
  std::size_t waits = 0;
  for (std::size_t n = 0; n < 20; ++n) {
    auto next = window.next([&] { ++waits; });
    ASSERT_TRUE(next && *next);
    EXPECT_EQ((*next)->input.text, std::to_string(n));
    ++reader.handed_out;
  }
  EXPECT_LE(reader.most_ahead.load(), 7u);
}  // The window ends with inputs left in the list: its threads stop.

TEST(IntakeWindow, NextCallsItsWaitingFunctionWhileTheOldestRuns) {
  NumberedReader reader{1};
  const IntakeWindow::Intake slow = [](const RunInput&) -> Expected<ImagePalette, IntakeError> {
    std::this_thread::sleep_for(350ms);
    return ImagePalette{};
  };
  ProgressCounts counts;
  IntakeWindow window(reader.reader(), slow, 2, counts);
  int waits = 0;
  auto next = window.next([&] { ++waits; });
  ASSERT_TRUE(next && *next);
  EXPECT_GE(waits, 2);
  EXPECT_LE(waits, 4);
}

}  // namespace
}  // namespace hueloom
