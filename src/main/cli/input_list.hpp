// The inputs of a list file (-T), one entry at a time.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "utils/expected.hpp"

namespace hueloom {

/// The longest entry a list may hold; a longer one is an error, so that a
/// file without separators is never read into memory whole.
inline constexpr std::size_t longest_list_entry = 1 << 16;

/// Reads the entries of a list of inputs as they are asked for, separated
/// by line feeds or (with `nul`) NUL bytes. Empty entries are skipped; in
/// line mode a carriage return that ends a line is dropped with it (lists
/// written with CR LF), in NUL mode every byte is kept. The last entry
/// needs no separator after it.
class InputList {
public:
  /// Reads from `file`, which the caller keeps open.
  InputList(std::FILE* file, bool nul);

  /// The next entry, std::nullopt at the end of the list, or the message
  /// of a read error or of an entry longer than longest_list_entry.
  Expected<std::optional<std::string>, std::string> next();

private:
  std::FILE* file_;
  char separator_;
};

}  // namespace hueloom
