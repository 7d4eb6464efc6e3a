#include "main/cli/progress_line.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hueloom {
namespace {

TEST(ProgressText, CountsThenRateThenTimeLeft) {
  using seconds = std::chrono::duration<double>;
  const struct {
    std::size_t done;
    std::optional<std::size_t> total;
    std::size_t failed;
    double elapsed;
    std::string text;
  } cases[] = {
      {0, 200, 0, 0.0, "0 of 200 done"},
      {0, 200, 0, 3.0, "0 of 200 done"},
      {12, 200, 1, 1.445783, "12 of 200 done, 1 failed, 8.3/s, 0:23 left"},
      {12, 200, 0, 1.5, "12 of 200 done, 8.0/s, 0:24 left"},
      {200, 200, 0, 10.0, "200 of 200 done, 20.0/s, 0:00 left"},
      {1, 7201, 0, 1.0, "1 of 7201 done, 1.0/s, 2:00:00 left"},
      {1, 62, 0, 1.0, "1 of 62 done, 1.0/s, 1:01 left"},
      {3, std::nullopt, 0, 2.0, "3 of ? done, 1.5/s"},
      {0, std::nullopt, 0, 0.5, "0 of ? done"},
      {5, std::nullopt, 5, 0.25, "5 of ? done, 5 failed, 20.0/s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_text(c.done, c.total, c.failed, seconds(c.elapsed)), c.text) << c.text;
  }
}

}  // namespace
}  // namespace hueloom
