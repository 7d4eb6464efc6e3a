// Checked writes to the standard streams, and the stops for failed ones.
#pragma once

#include <string>
#include <string_view>

namespace hueloom {

/// Writes all of `text` to file descriptor `fd`, retrying short writes and
/// interrupted calls. Returns 0, or the errno of the write that failed.
int write_all(int fd, std::string_view text);

/// Every message written to standard error has the secret of each URL in
/// it shown as "***" (mask_url_secrets()), whatever part of the message
/// quotes it.

/// Writes `message` and a line feed to standard error (after the status
/// eraser, when one is set) and ends the process at once with status 1,
/// without running exit handlers (a spinner or worker thread may still be
/// running). An output file not yet in place is removed.
[[noreturn]] void stop_run(std::string_view message);

/// Writes all of `text` to standard error, as one message that no other
/// write_stderr() or stop_run() of another thread cuts into.
void write_stderr(std::string_view text);

/// What stop_run() writes before its message: the sequence that erases the
/// progress line while one is shown, or nothing (empty).
void set_status_eraser(std::string text);

/// Writes `text` to the run's output, standard output unless an output
/// file took its place; when that fails, stops the run with "Cannot write
/// to standard output: " (or the file's name) and the error.
void write_stdout(std::string_view text);

/// Sends what write_stdout() writes to `fd` instead, named `name` in
/// messages; `temporary` is the file that stop_run() removes.
void redirect_output(int fd, std::string name, std::string temporary);

/// Whether write_stdout() writes to an output file.
bool output_is_redirected();

}  // namespace hueloom
