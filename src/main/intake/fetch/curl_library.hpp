// libcurl, loaded at run time on the first URL input: linked in, it and the
// libraries it needs would add to the start-up of every run, most of which
// only read files. Its functions are reached through a table of pointers,
// looked up by name in the object that dlopen loads.
#pragma once

#include <curl/curl.h>

#include "main/intake/image/intake_error.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// The libcurl functions the fetch code calls, each with the type of its
/// declaration in <curl/curl.h> (the variadic ones too, so that a call
/// through the pointer passes its arguments exactly as a direct call would).
struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_free) free;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_dup) url_dup;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_strerror) url_strerror;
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
