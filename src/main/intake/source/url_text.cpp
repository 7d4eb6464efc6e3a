#include "main/intake/source/url_text.hpp"

#include <algorithm>
#include <memory>

#include "main/intake/source/curl_library.hpp"

namespace hueloom {
namespace {

struct UrlDeleter {
  const CurlLibrary* curl;
  void operator()(CURLU* url) const { curl->curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Reads one part of a parsed URL; "" when the part is absent.
std::string url_part(const CurlLibrary& curl, CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl.curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return "";
  std::string result{text};
  curl.curl_free(text);
  return result;
}

// The whole URL with its secret, if any, replaced by "***": the password,
// or else the user name.
std::string shown_form(const CurlLibrary& curl, CURLU* url) {
  CURLUPart secret = CURLUPART_PASSWORD;
  if (url_part(curl, url, secret).empty()) secret = CURLUPART_USER;
  if (url_part(curl, url, secret).empty()) return url_part(curl, url, CURLUPART_URL);
  UrlHandle copy{curl.curl_url_dup(url), UrlDeleter{&curl}};
  if (!copy || curl.curl_url_set(copy.get(), secret, "***", 0) != CURLUE_OK) return "";
  return url_part(curl, copy.get(), CURLUPART_URL);
}

Expected<UrlHandle, std::string> parse(const CurlLibrary& curl, const std::string& text) {
  UrlHandle url{curl.curl_url(), UrlDeleter{&curl}};
  if (!url) return Unexpected{std::string{curl.curl_url_strerror(CURLUE_OUT_OF_MEMORY)}};
  if (CURLUcode rc = curl.curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    return Unexpected{std::string{curl.curl_url_strerror(rc)}};
  }
  return url;
}

// True when `authority` can be a host with a port, or has no port: then a
// ":" in it does not begin a password.
bool is_host_and_port(std::string_view authority) {
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos || authority.ends_with(']')) return true;
  const std::string_view port = authority.substr(colon + 1);
  return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Where the user information of the URL `input` ends (at its "@"), its
// authority starting at `start`; npos when it has none.
std::size_t user_info_end(std::string_view input, std::size_t start) {
  // The authority runs to the first "/", "?" or "#"; its user information
  // to the last "@" inside it.
  const std::size_t authority_end = std::min(input.find_first_of("/?#", start), input.size());
  const std::string_view authority = input.substr(start, authority_end - start);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) return start + at;
  // An authority that is no host (a ":" not followed by a port) is the
  // start of a password with a "/", "?" or "#" in it, which runs to the
  // last "@".
  if (is_host_and_port(authority)) return std::string_view::npos;
  const std::size_t at = input.rfind('@');
  return at > authority_end ? at : std::string_view::npos;
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where the authority of `input` starts, after a scheme (a letter, then
// letters, digits, "+", "-" or ".") and "://"; npos when it has none.
std::size_t authority_start(std::string_view input) {
  const std::size_t separator = input.find("://");
  if (separator == std::string_view::npos || separator == 0 || !is_ascii_letter(input[0])) {
    return std::string_view::npos;
  }
  const std::string_view scheme = input.substr(0, separator);
  const bool valid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
  return valid ? separator + 3 : std::string_view::npos;
}

}  // namespace

UrlPassword url_password(std::string_view input) {
  const std::size_t start = authority_start(input);
  if (start == std::string_view::npos) return {};
  const std::size_t at = user_info_end(input, start);
  if (at == std::string_view::npos) return {};
  // The password runs from the first ":" of the user information; without
  // one, or when it is empty, the user name is the secret.
  const std::size_t colon = input.substr(start, at - start).find(':');
  if (colon != std::string_view::npos && start + colon + 1 < at) return {start + colon + 1, at - (start + colon + 1)};
  return {start, std::min(colon, at - start)};
}

std::string mask_url_password(std::string_view input) {
  const UrlPassword password = url_password(input);
  if (password.length == 0) return std::string(input);
  std::string masked(input.substr(0, password.start));
  masked.append("***").append(input.substr(password.start + password.length));
  return masked;
}

Expected<FetchUrl, std::string> parse_fetch_url(const std::string& url) {
  auto loaded = curl_library();
  if (!loaded) return Unexpected{loaded.error().message};
  const CurlLibrary& curl = **loaded;
  HUELOOM_TRY(parsed, parse(curl, url));
  FetchUrl result{url_part(curl, parsed.get(), CURLUPART_URL), url_part(curl, parsed.get(), CURLUPART_SCHEME),
                  shown_form(curl, parsed.get())};
  if (result.scheme != "http" && result.scheme != "https") {
    return Unexpected{std::string{"URL scheme is not http or https"}};
  }
  return result;
}

std::string redacted_url(const std::string& url) {
  auto curl = curl_library();
  if (!curl) return "";
  auto parsed = parse(**curl, url);
  return parsed ? shown_form(**curl, parsed->get()) : std::string{};
}

}  // namespace hueloom
