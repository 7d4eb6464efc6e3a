#include "main/term/terminal.hpp"

#include <unistd.h>

// term.h defines many short macros (lines, columns, ...): keep it last.
#include <curses.h>
#include <term.h>

namespace hueloom {
namespace {

// tputs hands the expanded sequence over one character at a time through a
// plain function pointer, so the target string is reached through a global.
// Only the first call of terminal_sequences() uses it, under the
// thread-safe initialisation of its local static.
std::string* tputs_target = nullptr;

int append_char(int c) {
  tputs_target->push_back(static_cast<char>(c));
  return c;
}

// tigetstr marks an absent capability with a null pointer and a name that is
// not a string capability with (char*)-1.
bool present(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

std::string expand(const char* capability) {
  std::string out;
  if (!present(capability)) return out;
  tputs_target = &out;
  tputs(capability, 1, append_char);
  tputs_target = nullptr;
  return out;
}

std::optional<TerminalSequences> load_sequences() {
  int status = 0;
  // With a status pointer setupterm reports failure instead of printing and
  // exiting; TERM unset, empty or without an entry all come back as ERR.
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return std::nullopt;

  TerminalSequences sequences;
  sequences.line_start = expand(tigetstr("cr"));
  sequences.clear_line_end = expand(tigetstr("el"));
  sequences.bold = expand(tigetstr("bold"));
  sequences.reset = expand(tigetstr("sgr0"));
  const char* setaf = tigetstr("setaf");
  if (present(setaf) && tigetnum("colors") > 7) sequences.foreground_white = expand(tiparm(setaf, 7));
  return sequences;
}

}  // namespace

const std::optional<TerminalSequences>& terminal_sequences() {
  static const std::optional<TerminalSequences> sequences = load_sequences();
  return sequences;
}

bool stdout_is_terminal() {
  static const bool is_terminal = isatty(STDOUT_FILENO) == 1;
  return is_terminal;
}

}  // namespace hueloom
