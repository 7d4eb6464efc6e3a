// Bounded whole-file reads with POSIX calls, so that the kind of file (FIFO,
// device, directory) and every error number are seen as they are.
#include "main/intake/source/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "main/intake/image/decode_limits.hpp"
#include "utils/byte_blocks.hpp"
#include "utils/os_error.hpp"

namespace hueloom {

namespace {

constexpr std::size_t first_chunk = 64 * 1024;
// Bytes asked of each read().
constexpr std::size_t read_chunk = 1 << 20;

/// The size of `fd` when it is a regular file; -1 for anything else (FIFO,
/// device), whose length is only known once it has been read.
std::int64_t regular_file_size(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return static_cast<std::int64_t>(status.st_size);
}

}  // namespace

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

Expected<OpenFile, IntakeError> open_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Unexpected{IntakeError{os_error_text(EINVAL)}};
  // O_NONBLOCK keeps open() of a FIFO from waiting for a writer; reads are
  // made blocking again below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Unexpected{IntakeError{os_error_text(errno)}};
  OpenFile file(fd);
  // A directory opens, but is no image whatever its name says.
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) return Unexpected{IntakeError{os_error_text(EISDIR)}};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return Unexpected{IntakeError{os_error_text(errno)}};
  return file;
}

Expected<std::vector<std::uint8_t>, IntakeError> read_all(const OpenFile& file, std::size_t limit,
                                                          ByteArrival arrival) {
  // A regular file too large is refused before anything is read; else its
  // size and one byte more is the first block, which then holds it whole
  // and sees its end without growing. Anything else (a FIFO, a device) and
  // files that grow while being read go on in blocks, up to the limit.
  // read() writes straight into the blocks.
  const std::int64_t size = regular_file_size(file.fd());
  if (size >= 0 && static_cast<std::uint64_t>(size) > limit) return Unexpected{too_large_error()};
  const std::size_t first = size > 0 ? static_cast<std::size_t>(size) + 1 : first_chunk;
  // A regular file is charged its size at once; bytes beyond it (a file
  // that grows) and those of a stream are charged read by read.
  const std::size_t announced = size > 0 ? static_cast<std::size_t>(size) : 0;
  HUELOOM_TRY_VOID(arrival.charge(announced));
  return allocating([&]() -> Expected<std::vector<std::uint8_t>, IntakeError> {
    ByteBlocks data{limit, first};
    for (;;) {
      std::span<std::uint8_t> room = data.room(read_chunk);
      // At the limit one more byte is read, to tell the end from too much.
      std::uint8_t probe = 0;
      const bool at_limit = room.empty();
      if (at_limit) room = {&probe, 1};
      const ssize_t n = ::read(file.fd(), room.data(), room.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return Unexpected{IntakeError{os_error_text(errno)}};
      }
      if (n == 0) {
        data.keep(0);
        if (auto refused = arrival.arrived(data.front(), true)) return Unexpected{std::move(*refused)};
        arrival.give_back(announced - std::min(announced, data.size()));
        return std::move(data).join();
      }
      if (at_limit) return Unexpected{too_large_error()};
      const std::size_t charged = std::max(announced, data.size());
      data.keep(static_cast<std::size_t>(n));
      HUELOOM_TRY_VOID(arrival.charge(std::max(announced, data.size()) - charged));
      if (auto refused = arrival.arrived(data.front(), false)) return Unexpected{std::move(*refused)};
    }
  });
}

}  // namespace hueloom
