// The -o output file: written under a temporary name in its folder and
// renamed into place at the end, so that a failed run leaves no
// half-written file behind.
#pragma once

#include <optional>
#include <string>

namespace hueloom {

/// Creates "<folder>/.<name>.XXXXXX" beside `path` (beside the file its
/// symbolic links lead to, when it exists), with the permissions of the
/// file it replaces or, for a new one, 0666 less the umask, and makes it
/// the destination of write_stdout(). A `path` that exists and is no
/// regular file (a device, a pipe) is opened and written as it is. Returns
/// the error ("Cannot write to <path>: <reason>", or "Cannot write to an
/// empty path") when it cannot be created.
std::optional<std::string> open_output_file(const std::string& path);

/// Closes the output file and renames it into place; stops the run with
/// "Cannot write to <path>: <reason>" when that fails. Does nothing when
/// there is no temporary output file.
void commit_output_file();

}  // namespace hueloom
