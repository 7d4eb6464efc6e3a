/*
 * Fills a table of libcurl function pointers from a shared object opened at run time.
 * load_curl_library does a fresh load on each call, while curl_library runs it once with the
 * default name and keeps the result, so later callers get a pointer to the same table or a copy of
 * the same error.
 */
#include "main/intake/fetch/curl_library.hpp"

#include <string>

#include "utils/shared_library.hpp"

namespace hueloom {
namespace {

// Each string must name the function whose declaration gives the field its type: the compiler
// cannot see a mismatched pair, and a call through it would use the wrong signature.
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

}  // namespace

Expected<CurlLibrary, IntakeError> load_curl_library(const char* name) {
  // Never unloaded: libcurl keeps global state until the process ends.
  auto lib = load_shared_library<CurlLibrary>(name, bind_functions);
  if (!lib) return Unexpected{IntakeError{std::move(lib).error()}};
  return *lib;
}

Expected<const CurlLibrary*, IntakeError> curl_library() {
  // A function-local static is initialized once, and other threads wait for it.
  static const Expected<CurlLibrary, IntakeError> loaded_curl = load_curl_library(curl_soname);
  if (!loaded_curl) return Unexpected{loaded_curl.error()};
  // Points into the static, so callers may keep the pointer without owning the table.
  return &*loaded_curl;
}

}  // namespace hueloom
