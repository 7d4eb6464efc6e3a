// Shared objects loaded at run time: opened by soname, their functions
// reached through a table of pointers looked up by name. Libraries that
// only some inputs need are loaded this way, on first use, so that they
// add nothing to the start-up of the runs that do not need them.
#pragma once

#include <string>

#include "utils/expected.hpp"

namespace hueloom {

/// Looks functions up in one loaded object. The first failure is kept and
/// later look-ups are skipped, so that the error names the first missing
/// function.
class SymbolTable {
public:
  explicit SymbolTable(void* handle) : handle_(handle) {}

  /// Sets `function` to the address of `symbol`, taken to have the type of
  /// `function`; leaves it null after a failure.
  template <class Function>
  void bind(Function*& function, const char* symbol) {
    function = reinterpret_cast<Function*>(address_of(symbol));
  }

  /// The first look-up's failure; empty while every function was found.
  const std::string& failure() const { return failure_; }

private:
  void* address_of(const char* symbol);

  void* handle_;
  std::string failure_;
};

/// Opens the shared object `soname` with its symbols kept local (reached
/// through the handle only): the handle, or "Cannot load <soname>: <the
/// dynamic loader's reason>".
Expected<void*, std::string> open_shared_object(const char* soname);

/// Closes an object that open_shared_object opened.
void close_shared_object(void* handle);

/// "Cannot load <soname>: <reason>".
std::string load_failure(const char* soname, const std::string& reason);

/// Opens `soname` and fills a Table (declared with HUELOOM_FUNCTION_TABLE)
/// with its functions, without caching: the error of open_shared_object, or "Cannot load <soname>:
/// <reason>" for the first function that is missing (the object is then
/// closed again). An object with every function stays loaded until the
/// process ends.
template <class Table>
Expected<Table, std::string> load_shared_library(const char* soname) {
  HUELOOM_TRY(handle, open_shared_object(soname));
  Table table{};
  SymbolTable symbols{handle};
  table.bind(symbols);
  if (!symbols.failure().empty()) {
    close_shared_object(handle);
    return Unexpected{load_failure(soname, symbols.failure())};
  }
  return table;
}

}  // namespace hueloom

/// Declares a member for function `name`, a pointer with the type of the
/// function's own declaration (a variadic one too, so that a call through
/// the pointer passes its arguments exactly as a direct call would).
#define HUELOOM_FUNCTION_POINTER(name) decltype(&::name) name;

/// Looks up function `name` into the member of that name.
#define HUELOOM_BIND_FUNCTION(name) symbols.bind(name, #name);

/// The body of a table of functions, from an X-macro list `FUNCTIONS(X)`
/// that applies X to each function's name: one member per function, named
/// like it, and `bind(symbols)`, which looks them all up.
#define HUELOOM_FUNCTION_TABLE(FUNCTIONS)      \
  FUNCTIONS(HUELOOM_FUNCTION_POINTER)          \
  void bind(::hueloom::SymbolTable& symbols) { \
    FUNCTIONS(HUELOOM_BIND_FUNCTION)           \
  }
