// Bounded whole-file reads with POSIX calls, so that the kind of file (FIFO,
// device, directory) and every error number are seen as they are.
#include "main/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include "main/image.hpp"

namespace hueloom {

namespace {

constexpr std::size_t first_chunk = 64 * 1024;

/// A first buffer size: the whole of a regular file and one byte more, to
/// see its end without growing; a first chunk for anything else.
std::size_t initial_capacity(int fd, std::size_t limit) {
  struct stat status {};
  std::size_t wanted = first_chunk;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    const auto size = static_cast<std::uint64_t>(status.st_size);
    wanted = size >= limit ? limit : static_cast<std::size_t>(size);
  }
  return std::min(wanted, limit) + 1;
}

}  // namespace

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

IntakeError os_error(int code) {
  return IntakeError{std::system_category().message(code) + " (os error " + std::to_string(code) + ")"};
}

Expected<OpenFile, IntakeError> open_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Unexpected{os_error(EINVAL)};
  // O_NONBLOCK keeps open() of a FIFO from waiting for a writer; reads are
  // made blocking again below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Unexpected{os_error(errno)};
  OpenFile file(fd);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return Unexpected{os_error(errno)};
  return file;
}

Expected<std::vector<std::uint8_t>, IntakeError> read_all(const OpenFile& file, std::size_t limit) {
  std::vector<std::uint8_t> data;
  std::size_t used = 0;
  try {
    data.resize(initial_capacity(file.fd(), limit));
    for (;;) {
      if (used > limit) return Unexpected{too_large_error()};
      if (used == data.size()) data.resize(std::min(data.size() * 2, limit + 1));
      const ssize_t n = ::read(file.fd(), data.data() + used, data.size() - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Unexpected{os_error(errno)};
      }
      if (n == 0) break;
      used += static_cast<std::size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    return Unexpected{insufficient_memory_error()};
  }
  data.resize(used);
  return data;
}

}  // namespace hueloom
