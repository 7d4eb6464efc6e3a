/*
 * Hands out the command line's inputs first, then the list's entries, each read only when next()
 * is called. One position runs through both, so counts beyond the arguments go to the first list
 * entries. A refused entry ends the sequence as an error or, with keep_going, travels inside its
 * input.
 */
#include "main/cli/input_source.hpp"

#include <algorithm>
#include <cerrno>

#include "main/cli/command_line.hpp"
#include "utils/os_error.hpp"
#include "utils/quoted.hpp"

namespace hueloom {

// Keeps a reference to the options, which must outlive the source.
InputSource::InputSource(const RunOptions& options, std::FILE* list)
    : options_(options),
      list_file_(list),
      stdin_taken_(std::count(options.input.begin(), options.input.end(), "-") > 0 ||
                   (list != nullptr && list == stdin)) {
  if (list != nullptr) list_.emplace(list, options.null_separated);
}

InputSource::~InputSource() {
  if (list_file_ != nullptr && list_file_ != stdin) std::fclose(list_file_);
}

Expected<std::optional<RunInput>, std::string> InputSource::next() {
  std::string text;
  std::optional<std::string> refused;
  if (position_ < options_.input.size()) {
    text = options_.input[position_];
  } else if (list_) {
    HUELOOM_TRY(entry, list_->next());
    if (!entry.has_value()) return std::optional<RunInput>();
    text = std::move(entry).value();
    if (text == "-" && stdin_taken_) {
      refused = "standard input (-) can be read only once per run";
      if (!options_.keep_going) return Unexpected{std::move(*refused)};
    } else if (text == "-") {
      // The first "-" in the list claims standard input, so a second one is refused above.
      stdin_taken_ = true;
    } else if (options_.keep_going && !is_valid_utf8(text)) {
      // Without -k the driver ends the run at this entry, as at such an
      // argument.
      refused = "unexpected invalid UTF-8 code point";
      text = with_controls_escaped(text);
    }
  } else {
    return std::optional<RunInput>();
  }
  // With one argument and counts 3 and 7, the first list entry gets 7; refused entries use up a
  // count too.
  const std::uint8_t count = position_ < options_.count.size() ? options_.count[position_] : default_count;
  ++position_;
  return std::optional<RunInput>(RunInput{std::move(text), count, std::move(refused)});
}

Expected<std::FILE*, std::string> open_input_list(const std::string& path) {
  if (path == "-") return stdin;
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return Unexpected{"cannot open the input list " + path + ": " + os_error_text(errno)};
  return file;
}

}  // namespace hueloom
