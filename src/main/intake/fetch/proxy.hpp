// Which proxy a URL fetch goes through, taken from the environment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hueloom {

/// Looks up one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

/// The process environment as an EnvLookup.
EnvLookup process_environment();

/// The proxy URL for a request with URL scheme `scheme` ("http" or "https"),
/// or "" for a direct connection. http: HTTP_PROXY, else http_proxy, both
/// ignored when REQUEST_METHOD is set (a CGI process must not take a proxy
/// from a request header); https: HTTPS_PROXY, else https_proxy. An empty
/// value counts as unset. No other variable (NO_PROXY, ALL_PROXY) is read.
std::string proxy_from_environment(std::string_view scheme, const EnvLookup& env);

}  // namespace hueloom
