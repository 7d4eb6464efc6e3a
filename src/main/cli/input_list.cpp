/*
 * Builds each entry byte by byte from the stream, so a call resumes right after the separator
 * where the last one stopped.
 */
#include "main/cli/input_list.hpp"

#include <cerrno>

#include "utils/os_error.hpp"

namespace hueloom {

InputList::InputList(std::FILE* file, bool nul) : file_(file), separator_(nul ? '\0' : '\n') {}

Expected<std::optional<std::string>, std::string> InputList::next() {
  std::string entry;
  for (;;) {
    // Cleared so that a failed read cannot report a stale cause; one that sets no errno becomes
    // EIO.
    errno = 0;
    const int c = getc_unlocked(file_);
    if (c == EOF && std::ferror(file_)) return Unexpected{os_error_text(errno != 0 ? errno : EIO)};
    const bool ended = c == EOF || static_cast<char>(c) == separator_;
    if (ended) {
      if (separator_ == '\n' && !entry.empty() && entry.back() == '\r') entry.pop_back();
      if (!entry.empty()) return std::optional<std::string>(std::move(entry));
      if (c == EOF) return std::optional<std::string>();
      continue;
    }
    // An entry of exactly 65536 bytes passes, since only a further non-separator byte fails here.
    if (entry.size() == longest_list_entry) {
      return Unexpected{std::string("an entry of the input list is longer than ") + std::to_string(longest_list_entry) +
                        " bytes"};
    }
    entry.push_back(static_cast<char>(c));
  }
}

}  // namespace hueloom
