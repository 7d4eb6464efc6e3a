#include "main/cli/spinner.hpp"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace hueloom {
namespace {

// A pipe that the spinner draws into; the test reads what it drew.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    close(read_end);
    if (write_end >= 0) close(write_end);
  }
  // Blocks until at least `size` bytes have arrived, or the end of data.
  void read_at_least(std::string& out, std::size_t size) const {
    char buffer[256];
    while (out.size() < size) {
      const ssize_t n = read(read_end, buffer, sizeof buffer);
      if (n <= 0) return;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  std::string drain() {
    close(write_end);
    write_end = -1;
    std::string out;
    read_at_least(out, static_cast<std::size_t>(-1));
    return out;
  }
};

const TerminalSequences terminal{"<CR>", "<EL>", "<B>", "<W>", "<R>"};

std::string frames_from_start(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "<CR><EL>" + std::string(spinner_frames[i % 10]) + " ";
  return out;
}

TEST(Spinner, DrawsTheFramesInOrderAndLeavesTheLastOneStanding) {
  Pipe pipe;
  Spinner spinner(terminal, pipe.write_end);
  std::string drawn;
  const std::size_t cycle_bytes = frames_from_start(1).size();  // every frame is 3 bytes of UTF-8
  pipe.read_at_least(drawn, 11 * cycle_bytes);                  // past the wrap to the first frame
  spinner.stop();
  drawn += pipe.drain();
  ASSERT_EQ(drawn.size() % cycle_bytes, 0u) << drawn;
  EXPECT_EQ(drawn, frames_from_start(drawn.size() / cycle_bytes));
}

TEST(Spinner, DrawsNothingWithoutTheTerminalSequences) {
  Pipe no_description;
  Spinner(std::nullopt, no_description.write_end).stop();
  EXPECT_EQ(no_description.drain(), "");

  Pipe no_clear;
  TerminalSequences lacking_el = terminal;
  lacking_el.clear_line_end.clear();
  Spinner(lacking_el, no_clear.write_end).stop();
  EXPECT_EQ(no_clear.drain(), "");
}

TEST(Spinner, StopTwiceAndDestroyAfterStop) {
  Pipe pipe;
  Spinner spinner(terminal, pipe.write_end);
  spinner.stop();
  spinner.stop();
  const std::string drawn = pipe.drain();
  EXPECT_EQ(drawn, frames_from_start(drawn.size() / frames_from_start(1).size()));
}

}  // namespace
}  // namespace hueloom
