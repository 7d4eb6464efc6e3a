// Shared objects loaded at run time, by soname, on their first use: linked
// in, every library a decoder or the fetch code needs (and the libraries
// those need) would add to the start-up of every run, though most runs
// read only one format. A library's functions are reached through a table
// of pointers, each typed with decltype of its declaration, so that a call
// through the table passes its arguments exactly as a direct call would
// (variadic functions too).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "utils/assert.hpp"
#include "utils/expected.hpp"
#include "main/intake/image/intake_error.hpp"

namespace hueloom {

// --- Interface ---

/// Opens one shared object and looks functions up in it. The first failure
/// is kept and later look-ups are skipped; the object is closed again
/// unless finish() found no failure.
class LibraryLoader {
public:
  explicit LibraryLoader(const char* soname);
  LibraryLoader(const LibraryLoader&) = delete;
  LibraryLoader& operator=(const LibraryLoader&) = delete;
  ~LibraryLoader();

  /// Sets `function` to the address of `symbol`, taken to have the type of
  /// `function`; leaves it null after a failure.
  template <class Function>
  void bind(Function*& function, const char* symbol) {
    function = reinterpret_cast<Function*>(address_of(symbol));
  }

  /// Nothing when the object and every function were found (the object then
  /// stays loaded for the rest of the process); otherwise "Cannot load
  /// <soname>: <loader's reason>" for the first failure.
  std::optional<IntakeError> finish();

private:
  void* address_of(const char* symbol);

  const char* soname_;
  void* handle_ = nullptr;
  std::string reason_;  // the first failure's reason; empty while all is well
};

/// The table `Table` filled from the shared object `soname` by
/// `bind_all(loader, table)`, uncached; LibraryLoader::finish's error when
/// the object or a function is missing.
template <class Table, class BindAll>
Expected<Table, IntakeError> load_library(const char* soname, BindAll bind_all);

/// The table that `library()` (a function returning its process-wide cached
/// table) has already loaded; a broken precondition, which stops the
/// program, when it has not.
template <class Table>
const Table& loaded(Expected<const Table*, IntakeError> (*library)());

/// The cached result of a load, as a pointer to its table.
template <class Table>
Expected<const Table*, IntakeError> table_of(const Expected<Table, IntakeError>& loaded_table);

// --- Implementation ---

template <class Table, class BindAll>
Expected<Table, IntakeError> load_library(const char* soname, BindAll bind_all) {
  LibraryLoader loader{soname};
  Table table{};
  bind_all(loader, table);
  if (auto error = loader.finish()) return Unexpected{std::move(*error)};
  return table;
}

template <class Table>
const Table& loaded(Expected<const Table*, IntakeError> (*library)()) {
  const auto table = library();
  HUELOOM_ASSERT(table.has_value());
  return **table;
}

template <class Table>
Expected<const Table*, IntakeError> table_of(const Expected<Table, IntakeError>& loaded_table) {
  if (!loaded_table) return Unexpected{loaded_table.error()};
  return &*loaded_table;
}

}  // namespace hueloom
