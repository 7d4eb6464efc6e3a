#include "main/term/output_file.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "main/term/output.hpp"
#include "main/term/output_path.hpp"
#include "utils/os_error.hpp"
#include "utils/quoted.hpp"

namespace hueloom {
namespace {

struct FileIdentity {
  dev_t device;
  ino_t inode;
};

struct OutputFile {
  std::string target;  // the file that the rename replaces: path, links resolved
  std::string path;    // as given, for messages
  std::string temporary;
  int fd = -1;
  std::optional<FileIdentity> written;  // the regular file the output goes to, when there is one yet
};

OutputFile& output_file() {
  static OutputFile file;
  return file;
}

std::optional<FileIdentity> regular_file(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

// --- The temporary file's removal on the signals that end a run ---

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Read by the handler: the temporary file's name, while it is not in place.
char temporary_name[PATH_MAX];
volatile std::sig_atomic_t temporary_pending = 0;

extern "C" void remove_temporary_and_end(int signal) {
  if (temporary_pending != 0) ::unlink(temporary_name);
  // SA_RESETHAND has put the default action back and SA_NODEFER lets the
  // signal through at once: the process ends as the signal ends it.
  ::raise(signal);
}

sigset_t ending_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : ending_signals) sigaddset(&set, signal);
  return set;
}

// Called with the ending signals blocked. A signal that the run was started
// with ignored (nohup, a background job) stays ignored.
void remove_on_ending_signals(const std::string& temporary) {
  std::memcpy(temporary_name, temporary.c_str(), temporary.size() + 1);  // mkstemp kept it below PATH_MAX
  temporary_pending = 1;
  for (const int signal : ending_signals) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = remove_temporary_and_end;
    action.sa_mask = ending_signal_set();  // the other ending signals wait until the file is gone
    sigdelset(&action.sa_mask, signal);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(signal, &action, nullptr);
  }
}

// --- Where the output goes ---

// "<folder>/.<name>.XXXXXX" for mkstemp: the same folder, so that the
// rename stays on one file system and replaces the file at once. The name
// part is cut, at the start of a UTF-8 character, to keep the temporary
// name within the folder's NAME_MAX; std::nullopt when the name itself
// is longer than that.
std::optional<std::string> temporary_pattern(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  const std::size_t name_max = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
  if (name.size() > name_max) return std::nullopt;
  const std::size_t room = name_max - std::strlen("..XXXXXX");
  if (name.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return folder + "." + name + ".XXXXXX";
}

// A path that names an open descriptor: standard output is kept as it is
// (the run is that of no -o); another descriptor is written through a
// copy, since a decoder may point descriptor 2 elsewhere while it runs.
std::optional<std::string> write_through(int fd, const std::string& path) {
  struct stat status {};
  if (::fstat(fd, &status) == 0) output_file().written = regular_file(status);
  if (fd == STDOUT_FILENO) return std::nullopt;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return "Cannot write to " + path + ": " + os_error_text(errno);
  redirect_output(copy, path, "");
  return std::nullopt;
}

// A device, a pipe or a socket cannot be replaced: it is written to as it
// is (a rename would put a plain file in its place). Without waiting for a
// pipe's reader: no reader is an error at once.
std::optional<std::string> write_in_place(const std::string& file, const std::string& path) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "Cannot write to " + path + ": " + os_error_text(errno);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  redirect_output(fd, path, "");
  return std::nullopt;
}

// An existing file (`existing`, its status) is replaced where it is, and
// keeps its permissions; a new one gets 0666 less the umask.
std::optional<std::string> write_beside(const std::string& target, const struct stat* existing,
                                        const std::string& path) {
  auto failure = [&](int error) { return "Cannot write to " + path + ": " + os_error_text(error); };
  mode_t mode = 0;
  if (existing != nullptr) {
    mode = existing->st_mode & 07777;
  } else {
    mode = ::umask(0);
    ::umask(mode);
    mode = 0666 & ~mode;
  }
  const auto pattern = temporary_pattern(target);
  if (!pattern) return failure(ENAMETOOLONG);
  std::vector<char> buffer(pattern->begin(), pattern->end());
  buffer.push_back('\0');
  // No ending signal between the file's making and its handler.
  const sigset_t ending = ending_signal_set();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  const int fd = ::mkstemp(buffer.data());
  const int made = errno;
  if (fd >= 0) remove_on_ending_signals(buffer.data());
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) return failure(made);
  const std::string temporary(buffer.data());
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    temporary_pending = 0;
    return failure(error);
  }
  output_file() = OutputFile{target, path, temporary, fd, existing ? regular_file(*existing) : std::nullopt};
  redirect_output(fd, path, temporary);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> open_output_file(const std::string& path) {
  if (path.empty()) return "Cannot write to an empty path";
  const auto place = find_output_place(path);
  if (!place) return "Cannot write to " + path + ": " + place.error();
  if (place->descriptor >= 0) return write_through(place->descriptor, path);
  struct stat existing {};
  if (place->file.empty() || ::stat(place->file.c_str(), &existing) != 0) return write_beside(path, nullptr, path);
  if (!S_ISREG(existing.st_mode)) return write_in_place(place->file, path);
  return write_beside(place->file, &existing, path);
}

std::optional<std::string> output_file_conflict(const std::string& input) {
  const auto& written = output_file().written;
  if (!written || input.starts_with("http://") || input.starts_with("https://")) return std::nullopt;
  struct stat status {};
  const int found = input == "-" ? ::fstat(STDIN_FILENO, &status) : ::stat(input.c_str(), &status);
  if (found != 0 || status.st_dev != written->device || status.st_ino != written->inode) return std::nullopt;
  return "The output file is also an input: " + with_controls_escaped(input);
}

void commit_output_file() {
  OutputFile& file = output_file();
  if (file.fd < 0) return;
  if (::close(file.fd) != 0) stop_run("Cannot write to " + file.path + ": " + os_error_text(errno));
  file.fd = -1;
  if (std::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
    stop_run("Cannot write to " + file.path + ": " + os_error_text(errno));
  }
  temporary_pending = 0;
  redirect_output(STDOUT_FILENO, "standard output", "");
}

}  // namespace hueloom
