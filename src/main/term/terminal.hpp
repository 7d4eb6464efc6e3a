// What the terminal's capability description (terminfo, from $TERM) offers
// the spinner and the table, read once per process.
#pragma once

#include <optional>
#include <string>

namespace hueloom {

/// The control sequences the tool uses, expanded and padded by terminfo. A
/// sequence the terminal lacks is empty.
struct TerminalSequences {
  std::string line_start;        ///< cr
  std::string clear_line_end;    ///< el
  std::string bold;              ///< bold
  std::string foreground_white;  ///< setaf 7, empty when fewer than 8 colors
  std::string reset;             ///< sgr0
};

/// The sequences of the terminal that $TERM names, or nothing when there is
/// no usable description (TERM unset, empty or unknown). Looked up on first
/// call only; never prints and never ends the process.
const std::optional<TerminalSequences>& terminal_sequences();

/// Whether standard output is a terminal, decided on first call.
bool stdout_is_terminal();

}  // namespace hueloom
