#include "main/intake/fetch/curl_library.hpp"

#include <dlfcn.h>

#include <string>

namespace hueloom {
namespace {

// The dynamic loader's text for its last failure.
std::string loader_reason() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown reason";
}

// Looks functions up in one loaded object. The first failure is kept and
// later look-ups are skipped, so that the error names the first missing
// function.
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
  void* address_of(const char* symbol) {
    if (!failure_.empty()) return nullptr;
    dlerror();
    void* address = dlsym(handle_, symbol);
    if (address == nullptr) {
      const char* text = dlerror();
      failure_ = text != nullptr ? text : std::string{symbol} + " is a null symbol";
    }
    return address;
  }

  void* handle_;
  std::string failure_;
};

void bind_functions(SymbolTable& symbols, CurlLibrary& lib) {
  symbols.bind(lib.global_init, "curl_global_init");
  symbols.bind(lib.free, "curl_free");
  symbols.bind(lib.easy_init, "curl_easy_init");
  symbols.bind(lib.easy_cleanup, "curl_easy_cleanup");
  symbols.bind(lib.easy_setopt, "curl_easy_setopt");
  symbols.bind(lib.easy_getinfo, "curl_easy_getinfo");
  symbols.bind(lib.easy_strerror, "curl_easy_strerror");
  symbols.bind(lib.multi_init, "curl_multi_init");
  symbols.bind(lib.multi_cleanup, "curl_multi_cleanup");
  symbols.bind(lib.multi_add_handle, "curl_multi_add_handle");
  symbols.bind(lib.multi_remove_handle, "curl_multi_remove_handle");
  symbols.bind(lib.multi_perform, "curl_multi_perform");
  symbols.bind(lib.multi_poll, "curl_multi_poll");
  symbols.bind(lib.multi_info_read, "curl_multi_info_read");
  symbols.bind(lib.slist_append, "curl_slist_append");
  symbols.bind(lib.slist_free_all, "curl_slist_free_all");
  symbols.bind(lib.url, "curl_url");
  symbols.bind(lib.url_cleanup, "curl_url_cleanup");
  symbols.bind(lib.url_dup, "curl_url_dup");
  symbols.bind(lib.url_get, "curl_url_get");
  symbols.bind(lib.url_set, "curl_url_set");
  symbols.bind(lib.url_strerror, "curl_url_strerror");
}

IntakeError load_error(const char* name, const std::string& reason) {
  return IntakeError{std::string{"Cannot load "} + name + ": " + reason};
}

}  // namespace

Expected<CurlLibrary, IntakeError> load_curl_library(const char* name) {
  // RTLD_LOCAL: libcurl's symbols are reached through the table only and do
  // not join the global scope that later loaded objects resolve against.
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Unexpected{load_error(name, loader_reason())};
  CurlLibrary lib{};
  SymbolTable symbols{handle};
  bind_functions(symbols, lib);
  if (!symbols.failure().empty()) {
    dlclose(handle);
    return Unexpected{load_error(name, symbols.failure())};
  }
  // Never unloaded: libcurl keeps global state until the process ends.
  return lib;
}

Expected<const CurlLibrary*, IntakeError> curl_library() {
  // A function-local static is initialized once, and other threads wait for it.
  static const Expected<CurlLibrary, IntakeError> loaded_curl = load_curl_library(curl_soname);
  if (!loaded_curl) return Unexpected{loaded_curl.error()};
  return &*loaded_curl;
}

}  // namespace hueloom
