// Where the -o path leads: one of the process's open descriptors, or a file
// reached through its symbolic links, which are followed only where the
// kernel's protected_symlinks rule would follow them.
#pragma once

#include <string>

#include "utils/expected.hpp"

namespace hueloom {

/// What the -o path names.
struct OutputPlace {
  int descriptor = -1;  ///< the open descriptor the path names, or -1 for a file
  std::string file;     ///< the file, absolute, links resolved; empty when it does not exist yet
};

/// Where `path` leads. "-", /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N
/// and /proc/self/fd/N (or /proc/<this pid>/fd/N, or a link to any of them)
/// name descriptor 0, 1, 2 or N, which must be open for writing. Any other
/// path gives the file its links lead to, or no file when the file, or a
/// folder on the way, is not there (a new file, a dangling link). A link in
/// a sticky, world-writable folder is followed only when it belongs to this
/// user or to the folder's owner. Returns the reason of a failure: an OS
/// error's text, or why a link is not followed.
Expected<OutputPlace, std::string> find_output_place(const std::string& path);

}  // namespace hueloom
