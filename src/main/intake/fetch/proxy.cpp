/*
 * Picks the proxy for a URL from environment variables, read through a lookup function passed in
 * by the caller, so the choice can be made against the process environment or any substitute.
 */
#include "main/intake/fetch/proxy.hpp"

#include <cstdlib>

namespace hueloom {
namespace {

std::optional<std::string> non_empty(const EnvLookup& env, const std::string& name) {
  auto value = env(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

EnvLookup process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string{value};
  };
}

std::string proxy_from_environment(std::string_view scheme, const EnvLookup& env) {
  std::optional<std::string> proxy;
  if (scheme == "http") {
    // Tested for presence with env itself, so REQUEST_METHOD set to an empty string also forces a
    // direct connection.
    if (env("REQUEST_METHOD")) return "";
    proxy = non_empty(env, "HTTP_PROXY");
    if (!proxy) proxy = non_empty(env, "http_proxy");
  } else if (scheme == "https") {
    proxy = non_empty(env, "HTTPS_PROXY");
    if (!proxy) proxy = non_empty(env, "https_proxy");
  }
  return proxy.value_or("");
}

}  // namespace hueloom
