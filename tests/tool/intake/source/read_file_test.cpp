#include "main/intake/source/read_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <fcntl.h>

#include "scratch_dir.hpp"

using namespace hueloom;
using hueloom::testing::ScratchDir;

namespace {

Expected<std::vector<std::uint8_t>, IntakeError> read_path(const std::string& path, std::size_t limit) {
  HUELOOM_TRY(file, open_file(path));
  return read_all(file, limit);
}

std::string message_of(const Expected<std::vector<std::uint8_t>, IntakeError>& result) {
  return result ? "read " + std::to_string(result->size()) + " bytes" : result.error().message;
}

}  // namespace

TEST(ReadFile, OsErrors) {
  ScratchDir dir;
  const std::string locked = dir.write("locked.png", "x");
  ::chmod(locked.c_str(), 0);
  EXPECT_EQ(message_of(read_path(dir.path("missing.png"), 100)), "No such file or directory (os error 2)");
  EXPECT_EQ(message_of(read_path(locked + "/x.png", 100)), "Not a directory (os error 20)");
  EXPECT_EQ(message_of(read_path(dir.path(""), 100)), "Is a directory (os error 21)");
  if (::geteuid() != 0) {
    EXPECT_EQ(message_of(read_path(locked, 100)), "Permission denied (os error 13)");
  }
  EXPECT_EQ(message_of(read_path(std::string("a\0b", 3), 100)), "Invalid argument (os error 22)");
}

TEST(ReadFile, BoundIsInclusive) {
  ScratchDir dir;
  const std::string path = dir.write("ten.bin", "0123456789");
  EXPECT_EQ(message_of(read_path(dir.write("empty.bin", ""), 10)), "read 0 bytes");
  EXPECT_EQ(*read_path(path, 10), (std::vector<std::uint8_t>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  EXPECT_EQ(message_of(read_path(path, 9)), "Image is too large");
}

TEST(ReadFile, EndlessDeviceFailsAtTheBound) {
  EXPECT_EQ(message_of(read_path("/dev/zero", 1 << 20)), "Image is too large");
}

TEST(ReadFile, FifoWithoutWriterReadsEmpty) {
  ScratchDir dir;
  const std::string fifo = dir.path("pipe.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(message_of(read_path(fifo, 100)), "read 0 bytes");
}

TEST(ReadFile, EndlessFifoFailsAtTheBound) {
  ScratchDir dir;
  const std::string fifo = dir.path("pipe.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto file = open_file(fifo);
  ASSERT_TRUE(file.has_value());
  // The write end is opened here, so the reader never sees a FIFO
  // without a writer. The writer stops when the reader closes its end: its
  // writes then fail with EPIPE (SIGPIPE is blocked on its thread).
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fcntl(fd, F_SETFL, 0), 0);
  std::thread writer([fd] {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const char chunk[4096] = {};
    while (::write(fd, chunk, sizeof chunk) > 0) {
    }
    ::close(fd);
  });
  {
    const OpenFile reader = std::move(*file);
    EXPECT_EQ(message_of(read_all(reader, 1 << 20)), "Image is too large");
  }
  writer.join();
}
