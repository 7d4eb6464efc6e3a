#include "utils/library_loader.hpp"

#include <dlfcn.h>

namespace hueloom {

LibraryLoader::LibraryLoader(const char* soname) : soname_(soname) {
  // RTLD_LOCAL: the library's symbols are reached through its table only
  // and do not join the global scope that later loaded objects resolve
  // against.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* text = dlerror();
    reason_ = text != nullptr ? text : "unknown reason";
  }
}

LibraryLoader::~LibraryLoader() {
  if (handle_ != nullptr && !reason_.empty()) dlclose(handle_);
}

void* LibraryLoader::address_of(const char* symbol) {
  if (!reason_.empty()) return nullptr;
  dlerror();
  void* address = dlsym(handle_, symbol);
  if (address == nullptr) {
    const char* text = dlerror();
    reason_ = text != nullptr ? text : std::string{symbol} + " is a null symbol";
  }
  return address;
}

std::optional<IntakeError> LibraryLoader::finish() {
  if (reason_.empty()) return std::nullopt;
  return IntakeError{std::string{"Cannot load "} + soname_ + ": " + reason_};
}

}  // namespace hueloom
