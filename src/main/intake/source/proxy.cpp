#include "main/intake/source/proxy.hpp"

#include <cstdlib>
#include <optional>

namespace hueloom {
namespace {

/// The value of environment variable `name`; nullopt when it is unset or
/// empty.
std::optional<std::string> non_empty(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string{value};
}

}  // namespace

std::string proxy_from_environment(std::string_view scheme) {
  std::optional<std::string> proxy;
  if (scheme == "http") {
    if (std::getenv("REQUEST_METHOD") != nullptr) return "";
    proxy = non_empty("HTTP_PROXY");
    if (!proxy) proxy = non_empty("http_proxy");
  } else if (scheme == "https") {
    proxy = non_empty("HTTPS_PROXY");
    if (!proxy) proxy = non_empty("https_proxy");
  }
  return proxy.value_or("");
}

}  // namespace hueloom
