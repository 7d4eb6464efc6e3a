#include "main/fetch/curl_library.hpp"

#include <dlfcn.h>

#include <string>

namespace hueloom {
namespace {

IntakeError load_error(const char* name, const char* reason) {
  return IntakeError{std::string{"Cannot load "} + name + ": " + (reason != nullptr ? reason : "unknown reason")};
}

// Sets `function` to the address of `symbol` in `handle`; on failure leaves
// the loader's reason in `reason`.
template <class Function>
bool look_up(void* handle, const char* symbol, Function& function, std::string& reason) {
  dlerror();
  void* address = dlsym(handle, symbol);
  if (address == nullptr) {
    const char* text = dlerror();
    reason = text != nullptr ? text : std::string{symbol} + " is a null symbol";
    return false;
  }
  function = reinterpret_cast<Function>(address);
  return true;
}

bool look_up_all(void* handle, CurlLibrary& lib, std::string& reason) {
  return look_up(handle, "curl_global_init", lib.global_init, reason) &&
         look_up(handle, "curl_free", lib.free, reason) &&
         look_up(handle, "curl_easy_init", lib.easy_init, reason) &&
         look_up(handle, "curl_easy_cleanup", lib.easy_cleanup, reason) &&
         look_up(handle, "curl_easy_setopt", lib.easy_setopt, reason) &&
         look_up(handle, "curl_easy_getinfo", lib.easy_getinfo, reason) &&
         look_up(handle, "curl_easy_strerror", lib.easy_strerror, reason) &&
         look_up(handle, "curl_multi_init", lib.multi_init, reason) &&
         look_up(handle, "curl_multi_cleanup", lib.multi_cleanup, reason) &&
         look_up(handle, "curl_multi_add_handle", lib.multi_add_handle, reason) &&
         look_up(handle, "curl_multi_remove_handle", lib.multi_remove_handle, reason) &&
         look_up(handle, "curl_multi_perform", lib.multi_perform, reason) &&
         look_up(handle, "curl_multi_poll", lib.multi_poll, reason) &&
         look_up(handle, "curl_multi_info_read", lib.multi_info_read, reason) &&
         look_up(handle, "curl_slist_append", lib.slist_append, reason) &&
         look_up(handle, "curl_slist_free_all", lib.slist_free_all, reason) &&
         look_up(handle, "curl_url", lib.url, reason) &&
         look_up(handle, "curl_url_cleanup", lib.url_cleanup, reason) &&
         look_up(handle, "curl_url_dup", lib.url_dup, reason) &&
         look_up(handle, "curl_url_get", lib.url_get, reason) &&
         look_up(handle, "curl_url_set", lib.url_set, reason) &&
         look_up(handle, "curl_url_strerror", lib.url_strerror, reason);
}

}  // namespace

Expected<CurlLibrary, IntakeError> load_curl_library(const char* name) {
  // RTLD_LOCAL: libcurl's symbols are reached through the table only and do
  // not join the global scope that later loaded objects resolve against.
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Unexpected{load_error(name, dlerror())};
  CurlLibrary lib{};
  if (std::string reason; !look_up_all(handle, lib, reason)) {
    dlclose(handle);
    return Unexpected{load_error(name, reason.c_str())};
  }
  // Never unloaded: libcurl keeps global state until the process ends.
  return lib;
}

Expected<const CurlLibrary*, IntakeError> curl_library() {
  // A function-local static is initialized once, and other threads wait for it.
  static const Expected<CurlLibrary, IntakeError> loaded = load_curl_library(curl_soname);
  if (!loaded) return Unexpected{loaded.error()};
  return &*loaded;
}

}  // namespace hueloom
