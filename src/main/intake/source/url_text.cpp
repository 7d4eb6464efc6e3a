/*
 * Uses libcurl's URL parser to derive, from one parsed handle, both the URL to request and the
 * masked one for messages. Both entry points call curl_library() first, so parsing can be what
 * loads libcurl. Handles free themselves; text is copied out before libcurl's own string is
 * released.
 */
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
  // An absent part comes back as an error code, so absence and failure both give "".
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
  // Masking a duplicate leaves the caller's handle with its credentials; if masking fails, "" is
  // returned rather than the secret.
  UrlHandle copy{curl.curl_url_dup(url), UrlDeleter{&curl}};
  if (!copy || curl.curl_url_set(copy.get(), secret, "***", 0) != CURLUE_OK) return "";
  return url_part(curl, copy.get(), CURLUPART_URL);
}

Expected<UrlHandle, std::string> parse(const CurlLibrary& curl, const std::string& text) {
  UrlHandle url{curl.curl_url(), UrlDeleter{&curl}};
  if (!url) return Unexpected{std::string{curl.curl_url_strerror(CURLUE_OUT_OF_MEMORY)}};
  // Without flags no scheme is guessed: "host/a.png" is refused.
  if (CURLUcode rc = curl.curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    return Unexpected{std::string{curl.curl_url_strerror(rc)}};
  }
  return url;
}

}  // namespace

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
  // Callers take "" as their cue to fall back: last_url() to the first URL's shown form,
  // hide_proxy() to "***".
  if (!curl) return "";
  auto parsed = parse(**curl, url);
  return parsed ? shown_form(**curl, parsed->get()) : std::string{};
}

}  // namespace hueloom
