#include "utils/shared_library.hpp"

#include <dlfcn.h>

namespace hueloom {
namespace {

// The dynamic loader's text for its last failure.
std::string loader_reason() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown reason";
}

}  // namespace

void* SymbolTable::address_of(const char* symbol) {
  if (!failure_.empty()) return nullptr;
  dlerror();
  void* address = dlsym(handle_, symbol);
  if (address == nullptr) {
    const char* text = dlerror();
    failure_ = text != nullptr ? text : std::string{symbol} + " is a null symbol";
  }
  return address;
}

Expected<void*, std::string> open_shared_object(const char* soname) {
  // RTLD_LOCAL: the object's symbols are reached through its table only and
  // do not join the global scope that later loaded objects resolve against.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Unexpected{load_failure(soname, loader_reason())};
  return handle;
}

void close_shared_object(void* handle) {
  dlclose(handle);
}

std::string load_failure(const char* soname, const std::string& reason) {
  return std::string{"Cannot load "} + soname + ": " + reason;
}

}  // namespace hueloom
