// The -o output file: written under a temporary name in its folder and
// renamed into place at the end, so that a failed or interrupted run leaves
// no half-written file behind.
#pragma once

#include <optional>
#include <string>

namespace hueloom {

/// Makes `path` the destination of write_stdout(). A path that names one
/// of the process's open descriptors ("-", /dev/stdout, /dev/stderr,
/// /dev/fd/N, /proc/self/fd/N) is written through that descriptor: "-" and
/// /dev/stdout are standard output itself. A path that exists and is no
/// regular file (a device, a pipe) is opened and written as it is. Any
/// other gets "<folder>/.<name>.XXXXXX" beside it (beside the file its
/// symbolic links lead to, when it exists; the name part cut to keep within
/// the folder's NAME_MAX), with the permissions of the file it replaces or,
/// for a new one, 0666 less the umask; SIGINT, SIGTERM, SIGHUP and SIGQUIT
/// then remove it before they end the process. Returns the error ("Cannot
/// write to <path>: <reason>", or "Cannot write to an empty path") when it
/// cannot be made.
std::optional<std::string> open_output_file(const std::string& path);

/// "The output file is also an input: <input>" when `input` (a path, or
/// "-" for standard input) is the regular file that the output goes to,
/// by any name, so that the run would overwrite it; nothing for a URL, a
/// file that is not there, or without an output file.
std::optional<std::string> output_file_conflict(const std::string& input);

/// Closes the output file and renames it into place; stops the run with
/// "Cannot write to <path>: <reason>" when that fails. Does nothing when
/// there is no temporary output file.
void commit_output_file();

}  // namespace hueloom
