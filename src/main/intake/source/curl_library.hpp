// libcurl, loaded at run time on the first URL input: linked in, it and the
// libraries it needs would add to the start-up of every run, most of which
// only read files. Its functions are reached through a table of pointers,
// looked up by name in the object that dlopen loads.
#pragma once

#include <curl/curl.h>

#include "main/intake/image/intake_error.hpp"
#include "utils/expected.hpp"
#include "utils/shared_library.hpp"

/// The libcurl functions the fetch code calls.
#define HUELOOM_CURL_FUNCTIONS(X) \
  X(curl_global_init)             \
  X(curl_free)                    \
  X(curl_easy_init)               \
  X(curl_easy_cleanup)            \
  X(curl_easy_setopt)             \
  X(curl_easy_getinfo)            \
  X(curl_easy_strerror)           \
  X(curl_multi_init)              \
  X(curl_multi_cleanup)           \
  X(curl_multi_add_handle)        \
  X(curl_multi_remove_handle)     \
  X(curl_multi_perform)           \
  X(curl_multi_poll)              \
  X(curl_multi_info_read)         \
  X(curl_slist_append)            \
  X(curl_slist_free_all)          \
  X(curl_url)                     \
  X(curl_url_cleanup)             \
  X(curl_url_dup)                 \
  X(curl_url_get)                 \
  X(curl_url_set)                 \
  X(curl_url_strerror)

namespace hueloom {

/// The libcurl functions the fetch code calls, each named and typed as
/// declared in <curl/curl.h>.
struct CurlLibrary {
  HUELOOM_FUNCTION_TABLE(HUELOOM_CURL_FUNCTIONS)
};

/// The shared object loaded for URL inputs.
inline constexpr const char* curl_soname = "libcurl.so.4";

/// libcurl, loaded on the first call (once per process, safe from any
/// thread) and kept for the rest of the process; the same error on every
/// call if it could not be loaded.
Expected<const CurlLibrary*, IntakeError> curl_library();

/// Loads the shared object `name` and looks up every function of
/// CurlLibrary in it, without caching: "Cannot load <name>: <loader's
/// reason>" for the object or for the first function that is missing (the
/// object is then closed again). An object with every function stays
/// loaded.
Expected<CurlLibrary, IntakeError> load_curl_library(const char* name);

}  // namespace hueloom
