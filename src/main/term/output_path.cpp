#include "main/term/output_path.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/os_error.hpp"

namespace hueloom {
namespace {

constexpr int max_links = 40;  // the kernel's own limit on one lookup

// The number that `digits` spells as /proc does: decimal, no sign, no
// leading zero; -1 for anything else.
int descriptor_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) return -1;
  int number = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return -1;
    number = number * 10 + (digit - '0');
  }
  return number;
}

// The descriptor that the absolute path `path` names, or -1. These are read
// from their spelling: opened, they would give the file behind the
// descriptor, which a rename would then replace.
int named_descriptor(std::string_view path) {
  static const std::string own_folder = "/proc/" + std::to_string(::getpid()) + "/fd/";
  if (path == "/dev/stdin") return STDIN_FILENO;
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view folder :
       {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"), std::string_view(own_folder)}) {
    if (path.starts_with(folder)) return descriptor_number(path.substr(folder.size()));
  }
  return -1;
}

Expected<OutputPlace, std::string> writable_descriptor(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return Unexpected{os_error_text(errno)};
  if ((flags & O_ACCMODE) == O_RDONLY) return Unexpected{os_error_text(EBADF)};
  return OutputPlace{fd, {}};
}

// The kernel's protected_symlinks rule, applied whether or not the system
// turns it on: in a sticky, world-writable folder (the temporary folder)
// anyone may plant a link, which would lead the write to a file of the
// link's choosing; only a link of this user or of the folder's owner is
// followed there.
Expected<bool, std::string> may_follow(const std::string& folder, const std::string& link, uid_t link_owner) {
  struct stat shared {};
  if (::stat(folder.empty() ? "/" : folder.c_str(), &shared) != 0) return Unexpected{os_error_text(errno)};
  const bool open_to_all = (shared.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  if (!open_to_all || link_owner == ::geteuid() || link_owner == shared.st_uid) return true;
  return Unexpected{"not following the symbolic link " + link +
                    ", which is in a sticky, world-writable folder and belongs to neither this user nor the "
                    "folder's owner"};
}

Expected<std::string, std::string> link_target(const std::string& link) {
  std::vector<char> buffer(PATH_MAX);
  const ssize_t size = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (size < 0) return Unexpected{os_error_text(errno)};
  if (static_cast<std::size_t>(size) == buffer.size()) return Unexpected{os_error_text(ENAMETOOLONG)};
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

// Puts the components of `path` on `pending`, the first one last, so that
// they are taken before those already there.
void push_components(std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    components.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  pending.insert(pending.end(), components.rbegin(), components.rend());
}

}  // namespace

Expected<OutputPlace, std::string> find_output_place(const std::string& path) {
  if (path == "-") return writable_descriptor(STDOUT_FILENO);
  // 1. Start at the root or at the working folder (both without links).
  std::string resolved;  // the folder reached so far, without its last slash ("" is the root)
  if (!path.starts_with('/')) {
    char* folder = ::getcwd(nullptr, 0);
    if (folder == nullptr) return Unexpected{os_error_text(errno)};
    resolved = folder;
    std::free(folder);
    if (resolved == "/") resolved.clear();
  }
  // 2. Take the components one by one, a link's target in its place.
  std::vector<std::string> pending;
  push_components(path, pending);
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (const std::size_t slash = resolved.rfind('/'); slash != std::string::npos) resolved.erase(slash);
      continue;
    }
    std::string next = resolved + "/" + name;
    if (pending.empty()) {
      if (const int fd = named_descriptor(next); fd >= 0) return writable_descriptor(fd);
    }
    struct stat entry {};
    if (::lstat(next.c_str(), &entry) != 0) return OutputPlace{};  // not there: written by its name
    if (!S_ISLNK(entry.st_mode)) {
      // Only a folder goes on, as for the kernel: "file/" is no name.
      if (!pending.empty() && !S_ISDIR(entry.st_mode)) return Unexpected{os_error_text(ENOTDIR)};
      resolved = std::move(next);
      continue;
    }
    // 3. A link: followed when the rule allows it, at most 40 in all.
    if (++links > max_links) return Unexpected{os_error_text(ELOOP)};
    HUELOOM_TRY_VOID(may_follow(resolved, next, entry.st_uid));
    HUELOOM_TRY(target, link_target(next));
    if (target.starts_with('/')) resolved.clear();
    push_components(target, pending);
  }
  return OutputPlace{-1, resolved.empty() ? "/" : resolved};
}

}  // namespace hueloom
