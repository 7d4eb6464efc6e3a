/*
 * Takes URLs apart with libcurl's URL API, so that no caller works on raw text. Both entry points
 * go through parse(), which gives an owned handle or libcurl's error text. The parts are then read
 * from that handle and copied into strings. parse_fetch_url() also checks the scheme, while
 * redacted_url() returns just the printable form.
 */
#include "main/fetch/url_text.hpp"

#include <curl/curl.h>

#include <memory>

namespace hueloom {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Reads one part of a parsed URL; "" when the part is absent.
std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return "";
  // libcurl allocates the text, so it is copied before curl_free() gives it back.
  std::string result{text};
  curl_free(text);
  return result;
}

// The whole URL with the password, if any, replaced by "***".
std::string shown_form(CURLU* url) {
  if (url_part(url, CURLUPART_PASSWORD).empty()) return url_part(url, CURLUPART_URL);
  // The password is replaced in a duplicate, because the caller's handle must keep the real one. A
  // failed step gives "" rather than the unmasked URL.
  UrlHandle copy{curl_url_dup(url)};
  if (!copy || curl_url_set(copy.get(), CURLUPART_PASSWORD, "***", 0) != CURLUE_OK) return "";
  return url_part(copy.get(), CURLUPART_URL);
}

Expected<UrlHandle, std::string> parse(const std::string& text) {
  UrlHandle url{curl_url()};
  if (!url) return Unexpected{std::string{curl_url_strerror(CURLUE_OUT_OF_MEMORY)}};
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    return Unexpected{std::string{curl_url_strerror(rc)}};
  }
  return url;
}

}  // namespace

Expected<FetchUrl, std::string> parse_fetch_url(const std::string& url) {
  HUELOOM_TRY(parsed, parse(url));
  FetchUrl result{url_part(parsed.get(), CURLUPART_URL), url_part(parsed.get(), CURLUPART_SCHEME),
                  shown_form(parsed.get())};
  if (result.scheme != "http" && result.scheme != "https") {
    return Unexpected{std::string{"URL scheme is not http or https"}};
  }
  return result;
}

std::string redacted_url(const std::string& url) {
  auto parsed = parse(url);
  return parsed ? shown_form(parsed->get()) : std::string{};
}

}  // namespace hueloom
