// The child is the decoder program, hueloom-decoder, started with
// posix_spawn, never a fork of the threaded tool. Its input is a sealed memory file, so
// that handing it over cannot block; its answer and its standard error are
// pipes read together until both end or the time limit passes.
#include "main/intake/sandbox/decoder_process.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "main/intake/decode/iso_items.hpp"
#include "main/intake/decode/jxl_header.hpp"
#include "main/intake/sandbox/child_request.hpp"
#include "main/intake/sandbox/decoder_child.hpp"
#include "utils/os_error.hpp"

extern char** environ;

namespace hueloom {
namespace {

/// The largest answer: a 512-pixel sampled image of 16-bit RGBA with its
/// pixel list is about 5 MB.
constexpr std::size_t max_reply_bytes = 64u << 20;
/// The tail of the child's standard error that is kept.
constexpr std::size_t kept_error_bytes = 4096;

/// A descriptor closed when it goes out of scope.
class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

// Above the descriptors the child's are moved to, so that each dup2 of the
// spawn moves a descriptor (and so clears its close-on-exec flag).
Fd above_child_fds(int fd) {
  if (fd < 0 || fd > child_reply_fd) return Fd(fd);
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, child_reply_fd + 1);
  ::close(fd);
  return Fd(moved);
}

/// The decoder program (hueloom-decoder), opened once: its path, the
/// child's argv[0], and a descriptor of its file, which the child is started
/// from (/proc/self/fd/N), so that every child of a run is the same program
/// even when an upgrade replaces the file during the run.
struct DecoderProgram {
  std::string path;
  int fd = -1;
};

/// Where to look for the decoder program: beside the file that holds this
/// code (the tool's shared library, the Python module, or a program linked
/// with the static library; in the build tree each has a copy beside it),
/// then where an installation puts it relative to that file's folder (from
/// the library folder or from the program folder), then at the installed
/// path.
std::vector<std::string> decoder_places() {
  std::vector<std::string> places;
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&decoder_places), &info) != 0 && info.dli_fname != nullptr) {
    std::string folder(info.dli_fname);
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash);
    for (const char* relative : {".", HUELOOM_DECODER_FROM_LIBDIR, HUELOOM_DECODER_FROM_BINDIR}) {
      places.push_back(folder + "/" + relative + "/" + decoder_program_name);
    }
  }
  places.push_back(std::string(HUELOOM_DECODER_INSTALLED) + "/" + decoder_program_name);
  return places;
}

const DecoderProgram& decoder_program() {
  static const DecoderProgram program = [] {
    for (std::string& path : decoder_places()) {
      // (Above the descriptors the spawn gives the child, which would
      // replace it before the program is read.)
      Fd fd = above_child_fds(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      if (fd.get() >= 0 && ::access(path.c_str(), X_OK) == 0) return DecoderProgram{std::move(path), fd.release()};
    }
    return DecoderProgram{};
  }();
  return program;
}

Expected<Fd, IntakeError> input_file(std::span<const std::uint8_t> bytes) {
  Fd fd = above_child_fds(::memfd_create("hueloom-input", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0) return Unexpected{child_start_error(os_error_text(errno))};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Unexpected{child_start_error(os_error_text(n < 0 ? errno : ENOSPC))};
    done += static_cast<std::size_t>(n);
  }
  ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return fd;
}

/// A pipe's two ends, both close-on-exec.
struct Pipe {
  Fd read, write;
};

Expected<Pipe, IntakeError> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Unexpected{child_start_error(os_error_text(errno))};
  Fd read = above_child_fds(ends[0]);
  Fd write = above_child_fds(ends[1]);
  if (read.get() < 0 || write.get() < 0) return Unexpected{child_start_error(os_error_text(EMFILE))};
  return Pipe{std::move(read), std::move(write)};
}

// --- The children alive, ended with the tool on the signals that end it ---
//
// A child also ends by itself when the thread that started it ends
// (PR_SET_PDEATHSIG), but is then left for init to reap: the tool kills and
// reaps its children first, then lets the signal take its course (the
// handler installed before, or the default action).

/// One slot per child that may run at once (one per -j job), 0 when free.
std::array<std::atomic<pid_t>, 1100> live_children{};

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction earlier_actions[std::size(ending_signals)];

// A slot holds a child until it is reaped: its number cannot have passed to
// another process while the slot holds it. The handler takes each child out
// of its slot before it kills and reaps it, so that it never signals a
// number twice.
extern "C" void end_children_then_signal(int signal, siginfo_t*, void*) {
  const int saved_errno = errno;
  for (std::atomic<pid_t>& slot : live_children) {
    const pid_t pid = slot.exchange(0);
    if (pid <= 0) continue;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  errno = saved_errno;
  // The signal again, to the action it had before (a handler of the tool's,
  // or the default), delivered once this handler returns and unblocks it.
  for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
    if (ending_signals[i] != signal) continue;
    ::sigaction(signal, &earlier_actions[i], nullptr);
    ::raise(signal);
  }
}

/// Installs the handler once, on the signals the tool does not ignore.
void end_children_with_the_tool() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
      struct sigaction action {};
      action.sa_sigaction = end_children_then_signal;
      action.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&action.sa_mask);
      if (::sigaction(ending_signals[i], nullptr, &earlier_actions[i]) != 0 ||
          earlier_actions[i].sa_handler == SIG_IGN) {
        continue;
      }
      ::sigaction(ending_signals[i], &action, nullptr);
    }
  });
}

/// A started child, killed and reaped when it is left before it ended.
class Child {
public:
  explicit Child(pid_t pid) : pid_(pid) {
    for (std::atomic<pid_t>& slot : live_children) {
      pid_t free = 0;
      if (slot.compare_exchange_strong(free, pid)) {
        slot_ = &slot;
        break;
      }
    }
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  void kill() const { ::kill(pid_, SIGKILL); }
  /// Waits for the child's end: its wait status. The child leaves its slot
  /// after it has ended and before it is reaped (see live_children).
  int wait() {
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    pid_t expected = pid_;
    const bool still_ours = slot_ == nullptr || slot_->compare_exchange_strong(expected, 0);
    int status = 0;
    if (still_ours) {
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
    return status;
  }

private:
  pid_t pid_;
  std::atomic<pid_t>* slot_ = nullptr;
};

class SpawnSetup {
public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

Expected<pid_t, IntakeError> spawn_child(const ChildRequest& request, int input, int reply, int errors) {
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, errors, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, input, child_input_fd);
  posix_spawn_file_actions_adddup2(&setup.actions, reply, child_reply_fd);
  // The signals the tool ignores or blocks take their default action in
  // the child: a Ctrl-C ends it with the tool.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGXFSZ}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const DecoderProgram& program = decoder_program();
  if (program.fd < 0) return Unexpected{child_start_error(std::string(decoder_program_name) + " is not installed")};
  std::vector<std::string> arguments = request.arguments();
  arguments.insert(arguments.begin(), program.path);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const std::string file = "/proc/self/fd/" + std::to_string(program.fd);
  const int rc = posix_spawn(&pid, file.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc != 0) return Unexpected{child_start_error(os_error_text(rc))};
  return pid;
}

/// What came back on the child's pipes.
struct ChildOutput {
  std::vector<std::uint8_t> reply;
  std::string errors;  ///< the tail of its standard error
  bool timed_out = false;
  bool reply_too_long = false;
};

/// The answer's pipe buffer: the few megabytes of an answer pass in a few
/// reads instead of one per 64 KB.
constexpr int reply_pipe_bytes = 1 << 20;

/// Reads a ready pipe into `reply` or `errors`: false at its end (or on an
/// error).
bool drain(int fd, std::vector<std::uint8_t>* reply, std::string* errors) {
  if (reply != nullptr) {
    const std::size_t at = reply->size();
    reply->resize(at + reply_pipe_bytes);
    const ssize_t n = ::read(fd, reply->data() + at, reply_pipe_bytes);
    reply->resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    return n > 0;
  }
  char chunk[4096];
  const ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  errors->append(chunk, static_cast<std::size_t>(n));
  if (errors->size() > 2 * kept_error_bytes) errors->erase(0, errors->size() - kept_error_bytes);
  return true;
}

// Both pipes until both end (true), or the deadline passes, or the answer
// grows past any that a child can send, or poll fails.
bool read_child(int reply, int errors, std::chrono::steady_clock::time_point deadline, ChildOutput& out) {
  pollfd fds[2] = {{reply, POLLIN, 0}, {errors, POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      out.timed_out = true;
      return false;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60'000)));
    if (ready < 0 && errno != EINTR) return false;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      if (!drain(fds[i].fd, i == 0 ? &out.reply : nullptr, i == 1 ? &out.errors : nullptr)) fds[i].fd = -1;
    }
    if (out.reply.size() > max_reply_bytes) {
      out.reply_too_long = true;
      return false;
    }
  }
  return true;
}

/// Whether the child's messages say that an allocation failed (Rust's and
/// GLib's allocators, and C++'s, abort then; libjxl traps on the check of
/// an image plane it could not allocate).
bool says_out_of_memory(std::string_view errors) {
  for (const std::string_view sign : {"memory allocation of", "failed to allocate", "std::bad_alloc",
                                      "Cannot allocate memory", "out of memory", "JXL_CHECK: bytes_.get()"}) {
    if (errors.find(sign) != std::string_view::npos) return true;
  }
  return false;
}

/// The last line of the child's messages that is not empty.
std::string last_line(std::string_view errors) {
  while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.remove_suffix(1);
  const std::size_t start = errors.rfind('\n');
  return std::string(start == std::string_view::npos ? errors : errors.substr(start + 1));
}

IntakeError child_failure(ImageFormat format, int status, const ChildOutput& out, const DecodeLimits& limits) {
  if (out.timed_out) return time_limit_error(format_name(format), limits.max_seconds);
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    if (signal == SIGXCPU) return time_limit_error(format_name(format), limits.max_seconds);
    if (says_out_of_memory(out.errors)) return insufficient_memory_error();
    const char* name = sigabbrev_np(signal);
    const std::string text = name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(signal);
    return format_error(format, "the decoder stopped (" + text + ")");
  }
  if (out.reply_too_long) return format_error(format, "the decoder's answer is too long");
  // posix_spawn's child ends with 127 when the executable cannot be run
  // (under an emulator that does not start another program of its kind).
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && out.reply.empty() && out.errors.empty()) {
    return child_start_error("the executable could not be run");
  }
  const std::string line = last_line(out.errors);
  return format_error(format, line.empty() ? "the decoder ended without an answer" : line);
}

/// Bytes a pixel that the child's decoder of `format` charges and its
/// library keeps, when the header tells; nothing for SVG. HEIF and AVIF at
/// the most their decoders charge for the depth and alpha the items
/// declare, the decoded planes counted at 4:4:4 (they stream their rows
/// into the sink, with no frame of their own). JPEG XL at what libjxl was
/// measured to keep, beside the 8-bit frame (RGBA at most) it decodes into.
/// Pixels beyond any budget, so that the bytes of a declared size cannot
/// overflow.
constexpr std::uint64_t max_counted_pixels = 1ull << 40;

std::optional<std::uint64_t> declared_bytes(std::span<const std::uint8_t> bytes, ImageFormat format) {
  if (format == ImageFormat::Jxl) {
    const std::optional<std::uint64_t> pixels = jxl_declared_pixels(bytes);
    if (!pixels) return std::nullopt;
    return std::min(*pixels, max_counted_pixels) * (jxl_library_bytes_per_pixel + 4);
  }
  if (format != ImageFormat::Heif && format != ImageFormat::Avif) return std::nullopt;
  const std::optional<IsoItems> items = scan_iso_items(bytes);
  if (!items || items->largest_pixels == 0) return std::nullopt;
  // As the decoders charge (heif.cpp's decoding_bytes(), avif.cpp's
  // library_bytes()), at most: libde265's picture and its copy with the
  // per-block tables; libavif's planes, with a byte a pixel to spare.
  const std::uint64_t sample = items->deep ? 2 : 1, channels = items->alpha ? 4 : 3;
  const std::uint64_t per_pixel = format == ImageFormat::Heif ? 2 * channels * sample + 2 : channels * sample + 1;
  return std::min(items->largest_pixels, max_counted_pixels) * per_pixel;
}

}  // namespace

std::uint64_t child_share(std::span<const std::uint8_t> bytes, ImageFormat format, std::uint32_t threads,
                          std::uint64_t room) {
  // An SVG is drawn at the sampled size: what librsvg needs beside it
  // depends on the document (its elements, filters, embedded images), not
  // on a size it declares; it gets as much as the limits advised for
  // untrusted input give a whole run, so that the children of many SVGs
  // run side by side.
  constexpr std::uint64_t document_bytes = 256u << 20;
  if (format == ImageFormat::Svg) return std::min(room, bytes.size() + document_bytes);
  const std::optional<std::uint64_t> decode = declared_bytes(bytes, format);
  if (!decode) return room;
  // A library thread maps its stack and its own buffers: about 9 MB each
  // measured with libjxl's pool.
  constexpr std::uint64_t thread_bytes = 10u << 20;
  const std::uint64_t pool =
      std::min(threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency()), max_decoder_threads);
  return std::min(room, bytes.size() + child_working_room + pool * thread_bytes + *decode);
}

SampledResult decode_in_child(std::span<const std::uint8_t> bytes, ImageFormat format, const DecodeLimits& limits,
                              bool to_srgb, std::vector<std::uint8_t>* owned) {
  HUELOOM_TRY(input, input_file(bytes));
  if (owned != nullptr) {
    *owned = std::vector<std::uint8_t>();  // (not "= {}", which keeps the capacity)
    // Its pages go back to the system now, not when the heap's top is
    // next freed.
    ::malloc_trim(0);
  }
  HUELOOM_TRY(reply, make_pipe());
  ::fcntl(reply.write.get(), F_SETPIPE_SZ, reply_pipe_bytes);  // a smaller one where the system caps it
  HUELOOM_TRY(errors, make_pipe());
  const ChildRequest request{format, limits, to_srgb, ::getpid()};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.max_seconds);
  end_children_with_the_tool();
  HUELOOM_TRY(pid, spawn_child(request, input.get(), reply.write.get(), errors.write.get()));
  Child child(pid);
  input.reset();
  reply.write.reset();
  errors.write.reset();

  ChildOutput out;
  out.reply.reserve(4u << 20);  // the answer for an image of 512 x 512 8-bit pixels, in one allocation
  HUELOOM_TRY(ended, allocating([&] { return read_child(reply.read.get(), errors.read.get(), deadline, out); }));
  if (!ended) child.kill();
  const int status = child.wait();
  if (!out.timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (std::optional<SampledResult> result = decode_reply(out.reply)) return std::move(*result);
  }
  return Unexpected{child_failure(format, status, out, limits)};
}

}  // namespace hueloom
