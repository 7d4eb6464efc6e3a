// Which proxy a URL fetch goes through, taken from the environment.
#pragma once

#include <string>
#include <string_view>

namespace hueloom {

/// The proxy URL for a request with URL scheme `scheme` ("http" or "https"),
/// or "" for a direct connection, from the process environment. http: HTTP_PROXY, else http_proxy, both
/// ignored when REQUEST_METHOD is set (a CGI process must not take a proxy
/// from a request header); https: HTTPS_PROXY, else https_proxy. An empty
/// value counts as unset. No other variable (NO_PROXY, ALL_PROXY) is read.
std::string proxy_from_environment(std::string_view scheme);

}  // namespace hueloom
