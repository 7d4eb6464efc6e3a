#include "main/intake/fetch/curl_library.hpp"

#include "utils/library_loader.hpp"

namespace hueloom {

Expected<CurlLibrary, IntakeError> load_curl_library(const char* name) {
  // Never unloaded: libcurl keeps global state until the process ends.
  return load_library<CurlLibrary>(name, [](LibraryLoader& loader, CurlLibrary& lib) {
    loader.bind(lib.global_init, "curl_global_init");
    loader.bind(lib.free, "curl_free");
    loader.bind(lib.easy_init, "curl_easy_init");
    loader.bind(lib.easy_cleanup, "curl_easy_cleanup");
    loader.bind(lib.easy_setopt, "curl_easy_setopt");
    loader.bind(lib.easy_getinfo, "curl_easy_getinfo");
    loader.bind(lib.easy_strerror, "curl_easy_strerror");
    loader.bind(lib.multi_init, "curl_multi_init");
    loader.bind(lib.multi_cleanup, "curl_multi_cleanup");
    loader.bind(lib.multi_add_handle, "curl_multi_add_handle");
    loader.bind(lib.multi_remove_handle, "curl_multi_remove_handle");
    loader.bind(lib.multi_perform, "curl_multi_perform");
    loader.bind(lib.multi_poll, "curl_multi_poll");
    loader.bind(lib.multi_info_read, "curl_multi_info_read");
    loader.bind(lib.slist_append, "curl_slist_append");
    loader.bind(lib.slist_free_all, "curl_slist_free_all");
    loader.bind(lib.url, "curl_url");
    loader.bind(lib.url_cleanup, "curl_url_cleanup");
    loader.bind(lib.url_dup, "curl_url_dup");
    loader.bind(lib.url_get, "curl_url_get");
    loader.bind(lib.url_set, "curl_url_set");
    loader.bind(lib.url_strerror, "curl_url_strerror");
  });
}

Expected<const CurlLibrary*, IntakeError> curl_library() {
  // A function-local static is initialized once, and other threads wait for it.
  static const Expected<CurlLibrary, IntakeError> loaded_curl = load_curl_library(curl_soname);
  return table_of(loaded_curl);
}

}  // namespace hueloom
