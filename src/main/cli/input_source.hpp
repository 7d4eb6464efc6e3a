// The run's inputs in order: those of the command line, then those of the
// list file (-T), which is read as the run asks for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "main/cli/input_list.hpp"
#include "main/options/run_options.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// One input and the size of its palette.
struct RunInput {
  std::string text;    ///< a file path, "-" or a URL
  std::uint8_t count;  ///< the -c value in its place, or 5 beyond the given ones
  /// With -k, for a list entry that cannot be an input (not UTF-8, or "-"
  /// when standard input is taken): the message it fails with in its place.
  std::optional<std::string> refused = std::nullopt;
};

class InputSource {
public:
  /// The inputs of `options`; the list, when there is one, is read from
  /// `list` (standard input or a file this source closes).
  InputSource(const RunOptions& options, std::FILE* list);
  ~InputSource();
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;

  /// The next input, std::nullopt after the last, or the message of an
  /// error of the list: it cannot be read, or it names standard input
  /// ("-") when that is taken already. With -k such an entry, and one that
  /// is not UTF-8, is an input that is `refused`, so that the run goes on;
  /// the text of one that is not UTF-8 has its bad bytes written \xHH
  /// (with_controls_escaped), the form every message and record shows.
  Expected<std::optional<RunInput>, std::string> next();

  /// Whether inputs come from a list too, so that their number is not
  /// known before the end.
  bool has_list() const { return list_file_ != nullptr; }

private:
  const RunOptions& options_;
  std::FILE* list_file_;
  std::optional<InputList> list_;
  std::size_t position_ = 0;  ///< inputs given so far
  bool stdin_taken_;          ///< standard input is the list or an input already
};

/// The list file `path` ("-": standard input) opened for reading, or the
/// message of the failure.
Expected<std::FILE*, std::string> open_input_list(const std::string& path);

}  // namespace hueloom
