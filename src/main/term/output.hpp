// Checked writes to the standard streams, and the stops for failed ones.
#pragma once

#include <string>
#include <string_view>

namespace hueloom {

/// Writes all of `text` to file descriptor `fd`, retrying short writes and
/// interrupted calls. Returns 0, or the errno of the write that failed.
int write_all(int fd, std::string_view text);

/// Writes `message` and a line feed to standard error and ends the process
/// at once with status 1, without running exit handlers (a spinner thread
/// may still be drawing).
[[noreturn]] void stop_run(std::string_view message);

/// Writes `text` to standard output; when that fails, stops the run with
/// "Cannot write to standard output: " and the error.
void write_stdout(std::string_view text);

}  // namespace hueloom
