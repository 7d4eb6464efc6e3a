// Resource limits, the seccomp filter (libseccomp) and the Landlock rules of
// a decoder child process.
#include "main/intake/sandbox/confinement.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "utils/os_error.hpp"

namespace hueloom {

// Confines the calling process in three steps: resource limits, a seccomp filter and Landlock
// rules, each returning a text when it fails. Their order matters. The limits come first, because
// the filter refuses setrlimit and prlimit64. The filter step also sets no_new_privs, which an
// unprivileged process needs before it can enforce Landlock rules. mapped_bytes() reads from
// /proc, which is not among the readable folders, so it belongs before the Landlock step.
bool address_space_limit_works() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Sanitizers reserve huge ranges of address space for their shadow memory, far beyond any useful
  // limit, so RLIMIT_AS cannot be used with them.
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

namespace {

std::optional<std::string> set_limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit limit{soft, hard};
  if (::setrlimit(resource, &limit) != 0) return "setrlimit: " + os_error_text(errno);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> set_resource_limits(std::uint64_t address_space, std::uint32_t cpu_seconds) {
  // No core dump, which would write the process's memory to disk.
  if (auto error = set_limit(RLIMIT_CORE, 0, 0)) return error;
  // No file can grow by a write; pipes are not subject to this limit.
  if (auto error = set_limit(RLIMIT_FSIZE, 0, 0)) return error;
  // The soft limit sends SIGXCPU and the hard one kills a second later: 10 gives 10 and 11. The
  // value is widened first so that adding 1 cannot wrap.
  if (auto error = set_limit(RLIMIT_CPU, cpu_seconds, rlim_t{cpu_seconds} + 1)) return error;
  // Zero asks for no limit on the address space.
  if (address_space != 0 && address_space_limit_works()) {
    // Existing mappings count towards this limit too, so the value has to leave room for what
    // mapped_bytes() reports.
    if (auto error = set_limit(RLIMIT_AS, address_space, address_space)) return error;
  }
  return std::nullopt;
}

// The first field of statm is the total program size in pages: 2560 pages of 4096 bytes give
// 10485760. Zero means that it could not be read.
std::uint64_t mapped_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  const long page = ::sysconf(_SC_PAGESIZE);
  return read && page > 0 ? pages * static_cast<std::uint64_t>(page) : 0;
}

namespace {

/// libseccomp's context, released on every way out.
class Filter {
public:
  // Calls without a rule are allowed, so the filter is a list of refusals, and a call to be
  // blocked has to be named below.
  Filter() : context_(seccomp_init(SCMP_ACT_ALLOW)) {}
  ~Filter() {
    if (context_ != nullptr) seccomp_release(context_);
  }
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;
  scmp_filter_ctx get() const { return context_; }

private:
  scmp_filter_ctx context_;
};

// (libseccomp's SCMP_A0 macros are C compound literals: the comparisons
// are written out.)
// A rule for a call this architecture may lack (open on arm64): libseccomp
// refuses it there, which leaves nothing to filter.
void add(scmp_filter_ctx context, std::uint32_t action, int call, unsigned count = 0, scmp_arg_cmp argument = {}) {
  if (call < 0) return;
  if (count == 0) {
    seccomp_rule_add(context, action, call, 0);
  } else {
    seccomp_rule_add(context, action, call, 1, argument);
  }
}

}  // namespace

std::optional<std::string> install_syscall_filter() {
  // Without this the kernel takes a filter only from a privileged process. It cannot be unset
  // again.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return "no_new_privs: " + os_error_text(errno);
  Filter filter;
  if (filter.get() == nullptr) return std::string("seccomp_init failed");
  const scmp_filter_ctx ctx = filter.get();
  // A refused call returns an error instead of killing the process, so a library that merely tries
  // one can go on.
  const std::uint32_t denied = SCMP_ACT_ERRNO(EPERM);
  // The network, and sockets of any kind.
  for (const int call : {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen),
                         SCMP_SYS(accept), SCMP_SYS(accept4)}) {
    add(ctx, denied, call);
  }
  // New processes and programs: a clone that makes no thread, and clone3,
  // whose flags a filter cannot read (glibc then makes its threads with
  // clone).
  for (const int call : {SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork), SCMP_SYS(vfork)}) add(ctx, denied, call);
  // Matches when the CLONE_THREAD bit of the flags is 0. A fork made through clone lacks the bit
  // and is refused; pthread_create sets it and passes.
  add(ctx, denied, SCMP_SYS(clone), 1, scmp_arg_cmp{0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0});
  add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3));
  // Opens for writing, creating or truncating; openat2 takes its flags in
  // memory, so it is refused as if the kernel lacked it.
  const std::uint32_t no_access = SCMP_ACT_ERRNO(EACCES);
  // The number beside each call is the position of its flags argument: open(path, flags),
  // openat(dir, path, flags).
  for (const auto& [call, flags] : {std::pair{SCMP_SYS(open), 1u}, std::pair{SCMP_SYS(openat), 2u}}) {
    // These rules bypass add(), so they repeat its check for a missing call.
    if (call < 0) continue;
    for (const scmp_datum_t mask : {scmp_datum_t{O_WRONLY}, scmp_datum_t{O_RDWR}, scmp_datum_t{O_CREAT},
                                    scmp_datum_t{O_TRUNC}, scmp_datum_t{O_APPEND}}) {
      // One rule for each flag, since a masked comparison needs all its bits set: a single
      // combined mask would match only opens that carry every flag. A plain O_RDONLY open has none
      // of them and passes.
      seccomp_rule_add(ctx, no_access, call, 1, scmp_arg_cmp{flags, SCMP_CMP_MASKED_EQ, mask, mask});
    }
  }
  add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2));
  add(ctx, no_access, SCMP_SYS(creat));
  // Changes to the file system.
  for (const int call : {SCMP_SYS(unlink),       SCMP_SYS(unlinkat),  SCMP_SYS(rename),      SCMP_SYS(renameat),
                         SCMP_SYS(renameat2),    SCMP_SYS(mkdir),     SCMP_SYS(mkdirat),     SCMP_SYS(rmdir),
                         SCMP_SYS(link),         SCMP_SYS(linkat),    SCMP_SYS(symlink),     SCMP_SYS(symlinkat),
                         SCMP_SYS(mknod),        SCMP_SYS(mknodat),   SCMP_SYS(chmod),       SCMP_SYS(fchmod),
                         SCMP_SYS(fchmodat),     SCMP_SYS(chown),     SCMP_SYS(fchown),      SCMP_SYS(lchown),
                         SCMP_SYS(fchownat),     SCMP_SYS(truncate),  SCMP_SYS(utimensat),   SCMP_SYS(setxattr),
                         SCMP_SYS(lsetxattr),    SCMP_SYS(fsetxattr), SCMP_SYS(removexattr), SCMP_SYS(lremovexattr),
                         SCMP_SYS(fremovexattr), SCMP_SYS(mount),     SCMP_SYS(umount2),     SCMP_SYS(pivot_root),
                         SCMP_SYS(chroot),       SCMP_SYS(swapon),    SCMP_SYS(swapoff)}) {
    // Landlock's rights used below do not cover modes, owners, extended attributes or times, so
    // those changes are refused here.
    add(ctx, denied, call);
  }
  // Other processes and the kernel's wider interfaces.
  const auto self = static_cast<scmp_datum_t>(::getpid());
  // The process may still signal itself, which abort() relies on through tgkill. The process id is
  // fixed in the rule when the filter is built.
  add(ctx, denied, SCMP_SYS(kill), 1, scmp_arg_cmp{0, SCMP_CMP_NE, self, 0});
  add(ctx, denied, SCMP_SYS(tgkill), 1, scmp_arg_cmp{0, SCMP_CMP_NE, self, 0});
  for (const int call : {SCMP_SYS(tkill),
                         SCMP_SYS(ptrace),
                         SCMP_SYS(process_vm_readv),
                         SCMP_SYS(process_vm_writev),
                         SCMP_SYS(setns),
                         SCMP_SYS(unshare),
                         SCMP_SYS(bpf),
                         SCMP_SYS(perf_event_open),
                         SCMP_SYS(userfaultfd),
                         SCMP_SYS(io_uring_setup),
                         SCMP_SYS(keyctl),
                         SCMP_SYS(add_key),
                         SCMP_SYS(request_key),
                         SCMP_SYS(init_module),
                         SCMP_SYS(finit_module),
                         SCMP_SYS(delete_module),
                         SCMP_SYS(kexec_load),
                         SCMP_SYS(reboot),
                         SCMP_SYS(setrlimit),
                         SCMP_SYS(prlimit64)}) {
    // With setrlimit and prlimit64 refused, the limits set earlier can no longer be changed.
    add(ctx, denied, call);
  }
  // libseccomp returns a negative errno value, hence the sign change. The loaded filter stays in
  // the kernel after the context is released.
  if (const int rc = seccomp_load(ctx); rc != 0) return "seccomp_load: " + os_error_text(-rc);
  return std::nullopt;
}

namespace {

// Landlock has no glibc wrappers.
int landlock_create_ruleset(const landlock_ruleset_attr* attr, std::size_t size, std::uint32_t flags) {
  // The raw system call gives -1 and sets errno on failure, as a glibc wrapper would.
  return static_cast<int>(::syscall(SYS_landlock_create_ruleset, attr, size, flags));
}
int landlock_add_rule(int ruleset, landlock_rule_type type, const void* attr, std::uint32_t flags) {
  return static_cast<int>(::syscall(SYS_landlock_add_rule, ruleset, type, attr, flags));
}
int landlock_restrict_self(int ruleset, std::uint32_t flags) {
  return static_cast<int>(::syscall(SYS_landlock_restrict_self, ruleset, flags));
}

/// The folders the child may read: shared objects (a library may load
/// modules of its own late), fontconfig's setup and caches, the fonts.
std::vector<std::string> readable_folders() {
  std::vector<std::string> folders{"/usr", "/lib", "/lib64", "/etc/fonts", "/etc/ld.so.cache", "/var/cache/fontconfig"};
  // Uses the variable when it holds an absolute path, otherwise the fallback under HOME. With
  // XDG_CACHE_HOME unset and HOME=/home/u, the first call below adds /home/u/.cache/fontconfig.
  // Without a usable HOME nothing is added.
  const auto add_under = [&](const char* variable, const char* fallback, const char* leaf) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
      folders.push_back(std::string(value) + leaf);
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
      folders.push_back(std::string(home) + fallback + leaf);
    }
  };
  add_under("XDG_CACHE_HOME", "/.cache", "/fontconfig");
  add_under("XDG_DATA_HOME", "/.local/share", "/fonts");
  add_under("XDG_CONFIG_HOME", "/.config", "/fontconfig");
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    folders.push_back(std::string(home) + "/.fonts");
  }
  return folders;
}

}  // namespace

std::optional<std::string> restrict_file_access() {
  // With the version flag this creates no ruleset and returns the Landlock ABI number, or -1.
  const int abi = landlock_create_ruleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return std::nullopt;  // the kernel has no Landlock, or it is off
  // A right listed here is denied everywhere unless a rule grants it. The rules below grant only
  // reading, so execution, writing, creation and removal stay denied. Descriptors opened earlier
  // keep working.
  std::uint64_t handled = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
                          LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                          LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                          LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                          LANDLOCK_ACCESS_FS_MAKE_SYM;
#ifdef LANDLOCK_ACCESS_FS_REFER
  // Added only from the ABI that knows it, since an older kernel refuses a ruleset with unknown
  // rights. The preprocessor test covers older kernel headers.
  if (abi >= 2) handled |= LANDLOCK_ACCESS_FS_REFER;
#endif
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
  if (abi >= 3) handled |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = handled;
  const int ruleset = landlock_create_ruleset(&attr, sizeof attr, 0);
  if (ruleset < 0) return "landlock_create_ruleset: " + os_error_text(errno);
  std::optional<std::string> failure;
  for (const std::string& folder : readable_folders()) {
    // O_PATH only names the place for the rule, without opening it for reading.
    const int fd = ::open(folder.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) continue;  // a folder this machine lacks
    struct stat info {};
    landlock_path_beneath_attr rule{};
    rule.parent_fd = fd;
    // A plain file (ld.so.cache) takes only the rights of files.
    rule.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE;
    // The kernel refuses a rule that gives a directory right to a plain file.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) rule.allowed_access |= LANDLOCK_ACCESS_FS_READ_DIR;
    // The first failure is kept for the caller, and the loop goes on so that each descriptor is
    // closed.
    if (landlock_add_rule(ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0 && !failure) {
      failure = "landlock_add_rule: " + os_error_text(errno);
    }
    ::close(fd);
  }
  // Enforced only when no rule failed, and for the rest of the process's life; closing the ruleset
  // does not lift it.
  if (!failure && landlock_restrict_self(ruleset, 0) != 0) failure = "landlock_restrict_self: " + os_error_text(errno);
  ::close(ruleset);
  return failure;
}

}  // namespace hueloom
