#include "main/term/output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "main/term/output.hpp"
#include "utils/os_error.hpp"

namespace hueloom {
namespace {

struct OutputFile {
  std::string target;  // the file that the rename replaces: path, links resolved
  std::string path;    // as given, for messages
  std::string temporary;
  int fd = -1;
};

OutputFile& output_file() {
  static OutputFile file;
  return file;
}

// "<folder>/.<name>.XXXXXX" for mkstemp: the same folder, so that the
// rename stays on one file system and replaces the file at once.
std::string temporary_pattern(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + ".XXXXXX";
}

}  // namespace

std::optional<std::string> open_output_file(const std::string& path) {
  if (path.empty()) return "Cannot write to an empty path";
  auto failure = [&](int error) { return "Cannot write to " + path + ": " + os_error_text(error); };
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  // A device, a pipe or a socket cannot be replaced: it is written to as
  // it is (a rename would put a plain file in its place).
  if (exists && !S_ISREG(existing.st_mode)) {
    // Without waiting for a pipe's reader: no reader is an error at once.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return failure(errno);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    redirect_output(fd, path, "");
    return std::nullopt;
  }
  // An existing file is replaced where it is, through any symbolic links,
  // and keeps its permissions; a new one gets 0666 less the umask.
  std::string target = path;
  mode_t mode = 0;
  if (exists) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return failure(errno);
    target = resolved;
    std::free(resolved);
    mode = existing.st_mode & 07777;
  } else {
    mode = ::umask(0);
    ::umask(mode);
    mode = 0666 & ~mode;
  }
  std::string pattern = temporary_pattern(target);
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) return failure(errno);
  const std::string temporary(buffer.data());
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return failure(error);
  }
  output_file() = OutputFile{target, path, temporary, fd};
  redirect_output(fd, path, temporary);
  return std::nullopt;
}

void commit_output_file() {
  OutputFile& file = output_file();
  if (file.fd < 0) return;
  if (::close(file.fd) != 0) stop_run("Cannot write to " + file.path + ": " + os_error_text(errno));
  file.fd = -1;
  if (std::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
    stop_run("Cannot write to " + file.path + ": " + os_error_text(errno));
  }
  redirect_output(STDOUT_FILENO, "standard output", "");
}

}  // namespace hueloom
