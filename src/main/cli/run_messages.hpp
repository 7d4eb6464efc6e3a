// The lines the run driver writes around each palette.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hueloom {

/// "Creating a palette of <count> colors from <input>" in white and blue,
/// bold (unless not `colored`), with a line feed. A URL's password is
/// shown as "***", control characters escaped.
std::string announcement_line(std::uint8_t count, std::string_view input, bool colored = true);

/// "✓ Success!" in bold green (unless not `colored`), then " Took <ms>ms"
/// and a line feed.
std::string success_line(std::uint64_t elapsed_ms, bool colored = true);

/// "Problem creating palette:" (bold red in normal mode), a space, the
/// error's message with its control characters escaped; stop_run() adds
/// the line feed.
std::string failure_line(std::string_view message, bool quiet);

/// "Problem creating palette for <input>:" (bold red in normal mode), a
/// space and the error's message, for an input that fails with -k; a URL's
/// password is shown as "***", control characters escaped.
std::string failure_line_for(std::string_view input, std::string_view message, bool quiet);

/// "Warning:" (bold yellow unless not `colored`), then " the colors of
/// <input> are taken as they stand: " and `problem`, with a line feed, for
/// an image whose color profile --srgb cannot use; a URL's password is
/// shown as "***", control characters escaped.
std::string profile_warning_line(std::string_view input, std::string_view problem, bool colored);

}  // namespace hueloom
