// The decoders' libraries, loaded at run time on the first input of their
// format: linked in, they and the libraries they need would add to the
// start-up of every run, most of which read other formats. Each library's
// table is declared with HUELOOM_FORMAT_LIBRARY.
#pragma once

#include <string>

#include "main/intake/image/intake_error.hpp"
#include "utils/assert.hpp"
#include "utils/expected.hpp"
#include "utils/shared_library.hpp"

namespace hueloom {

/// The loaded Table, or its load failure, from the first call on (once per
/// process, safe from any thread); the object is never unloaded.
template <class Table>
const Expected<Table, std::string>& library_once() {
  // A function-local static is initialized once, and other threads wait for it.
  static const Expected<Table, std::string> loaded = load_shared_library<Table>(Table::soname);
  return loaded;
}

/// Loads Table's library if no call did yet: nothing, or the same "Cannot
/// load <soname>: <reason>" on every call if it cannot be loaded.
template <class Table>
Expected<const Table*, IntakeError> load_format_library() {
  const auto& loaded = library_once<Table>();
  if (!loaded) return Unexpected{IntakeError{loaded.error()}};
  return &*loaded;
}

/// Table's functions, once load_format_library<Table>() has succeeded.
template <class Table>
const Table& format_library() {
  const auto& loaded = library_once<Table>();
  HUELOOM_ASSERT(loaded.has_value());
  return *loaded;
}

}  // namespace hueloom

/// Declares `Table`, the functions of the X-macro list FUNCTIONS in the
/// shared object `soname_text`, each named and typed as declared in the
/// library's headers; and `accessor`, which returns them once
/// load_format_library<Table>() has succeeded.
#define HUELOOM_FORMAT_LIBRARY(Table, accessor, soname_text, FUNCTIONS) \
  struct Table {                                                        \
    static constexpr const char* soname = soname_text;                  \
    HUELOOM_FUNCTION_TABLE(FUNCTIONS)                                   \
  };                                                                    \
  inline constexpr auto accessor = &::hueloom::format_library<Table>;
