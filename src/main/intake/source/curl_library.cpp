#include "main/intake/source/curl_library.hpp"

#include <string>

namespace hueloom {

Expected<CurlLibrary, IntakeError> load_curl_library(const char* name) {
  // Never unloaded: libcurl keeps global state until the process ends.
  auto lib = load_shared_library<CurlLibrary>(name);
  if (!lib) return Unexpected{IntakeError{std::move(lib).error()}};
  return *lib;
}

Expected<const CurlLibrary*, IntakeError> curl_library() {
  // A function-local static is initialized once, and other threads wait for
  // it. libcurl's global set-up runs inside it, so that it is over before
  // any thread calls another libcurl function; the call in fetch_url only
  // counts once more (or, had this one failed, tries again and reports).
  static const Expected<CurlLibrary, IntakeError> loaded_curl = [] {
    auto lib = load_curl_library(curl_soname);
    if (lib) lib->curl_global_init(CURL_GLOBAL_DEFAULT);
    return lib;
  }();
  if (!loaded_curl) return Unexpected{loaded_curl.error()};
  return &*loaded_curl;
}

}  // namespace hueloom
