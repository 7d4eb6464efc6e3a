// URL fetching with libcurl (loaded on the first call). One easy handle per call, driven through a multi
// handle so that the wait for the response and each wait for body data get
// limits of their own: a total transfer timeout would cut off a body that
// arrives slowly but steadily.
#include "main/intake/source/fetch.hpp"
#include "main/intake/source/fetch_for_tests.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "main/intake/source/curl_library.hpp"
#include "main/intake/source/proxy.hpp"
#include "main/intake/source/url_text.hpp"
#include "utils/byte_blocks.hpp"

namespace hueloom {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* builder_kind = "builder error";
constexpr const char* sending_kind = "error sending request";
constexpr const char* redirect_kind = "error following redirect";
constexpr const char* body_kind = "request or response body error";
constexpr const char* decoding_kind = "error decoding response body";
constexpr const char* timed_out = "operation timed out";

// The 9th redirect of a chain is followed; the 10th fails.
constexpr long max_redirects = 9;

// The first block of a body of unknown length.
constexpr std::size_t first_block_bytes = 64u << 10;

struct EasyDeleter {
  const CurlLibrary* curl;
  void operator()(CURL* easy) const { curl->curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  const CurlLibrary* curl;
  void operator()(CURLM* multi) const { curl->curl_multi_cleanup(multi); }
};
struct ListDeleter {
  const CurlLibrary* curl;
  void operator()(curl_slist* list) const { curl->curl_slist_free_all(list); }
};

IntakeError fetch_error(const char* kind, const std::string& url, const std::string& cause) {
  std::string text{kind};
  if (!url.empty()) text += " for url (" + url + ")";
  if (!cause.empty()) text += ": " + cause;
  return IntakeError{std::move(text)};
}

// Thread-safe one-time library set-up.
CURLcode init_curl_once(const CurlLibrary& curl) {
  static const CURLcode rc = curl.curl_global_init(CURL_GLOBAL_DEFAULT);
  return rc;
}

// What the callbacks see of one transfer.
struct Transfer {
  const CurlLibrary* curl = nullptr;
  CURL* easy = nullptr;
  std::size_t max_body = 0;
  std::optional<ByteBlocks> body;
  // True until the final response's headers are complete: the response
  // limit applies then, to the whole redirect chain, and the read limit
  // afterwards.
  bool awaiting_response = true;
  // Start of the current wait: the first request, the end of the final
  // response's headers, or the last body data.
  Clock::time_point wait_start = Clock::now();
  bool body_too_large = false;
  bool out_of_memory = false;
  ByteArrival* arrival = nullptr;
  /// The arrival's error (a failed charge, the leading bytes' check).
  std::optional<IntakeError> refused;
};

// The body's buffer, made with the first body data: one block of the
// announced length when the response has one within the bound.
ByteBlocks& body_buffer(Transfer& t) {
  if (!t.body) {
    curl_off_t length = -1;
    t.curl->curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const bool fits = length > 0 && static_cast<std::uint64_t>(length) <= t.max_body;
    t.body.emplace(t.max_body, fits ? static_cast<std::size_t>(length) : first_block_bytes);
  }
  return *t.body;
}

// Appends `data` to the body, never beyond `max_body` bytes, charged first.
bool append_body(Transfer& t, const char* data, std::size_t size) {
  if (auto charged = t.arrival->charge(size); !charged) {
    t.refused = std::move(charged).error();
    return false;
  }
  try {
    if (!body_buffer(t).append({reinterpret_cast<const std::uint8_t*>(data), size})) {
      t.body_too_large = true;
      return false;
    }
  } catch (const std::bad_alloc&) {
    t.out_of_memory = true;
    return false;
  }
  t.refused = t.arrival->arrived(t.body->front(), false);
  return !t.refused;
}

std::size_t on_body(char* data, std::size_t, std::size_t size, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.awaiting_response = false;
  t.wait_start = Clock::now();
  return append_body(t, data, size) ? size : 0;
}

// At the blank line that ends a header block, decides whether the body of the
// final response comes next. Informational and redirect responses leave us
// waiting for a response; a redirect that is not followed switches to the
// body limit with its first body data.
std::size_t on_header(char* data, std::size_t, std::size_t size, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line{data, size};
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    t.curl->curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    const bool awaiting = code < 200 || (code >= 300 && code < 400);
    if (t.awaiting_response && !awaiting) t.wait_start = Clock::now();
    t.awaiting_response = awaiting;
  }
  return size;
}

// Applies every setting of the client; fails with libcurl's text for the
// first option it refuses.
CURLcode configure(CURL* easy, const FetchUrl& url, const std::string& proxy, const FetchLimits& limits,
                   curl_slist* headers, Transfer& t, char* error_buffer) {
  const auto connect_ms = static_cast<long>(std::max<std::int64_t>(1, limits.response_timeout.count()));
  const auto set = t.curl->curl_easy_setopt;
  const CURLcode steps[] = {
      set(easy, CURLOPT_ERRORBUFFER, error_buffer),
      set(easy, CURLOPT_NOSIGNAL, 1L),
      set(easy, CURLOPT_URL, url.full.c_str()),
      set(easy, CURLOPT_HTTPGET, 1L),
      set(easy, CURLOPT_HTTPHEADER, headers),
      set(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)),
      set(easy, CURLOPT_PROTOCOLS_STR, "http,https"),
      set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
      set(easy, CURLOPT_FOLLOWLOCATION, 1L),
      set(easy, CURLOPT_MAXREDIRS, max_redirects),
      // Credentials stay with the host they were given for.
      set(easy, CURLOPT_UNRESTRICTED_AUTH, 0L),
      // An explicit proxy (or "" for none) and an empty exception list keep
      // libcurl from applying its own environment rules.
      set(easy, CURLOPT_PROXY, proxy.c_str()),
      set(easy, CURLOPT_NOPROXY, ""),
      set(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L),
      set(easy, CURLOPT_SSL_VERIFYPEER, 1L),
      set(easy, CURLOPT_SSL_VERIFYHOST, 2L),
      set(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms),
      set(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body)),
      // No Accept-Encoding is sent, so a compressed body was not asked for:
      // it is taken as it comes (libcurl would inflate an unasked
      // Transfer-Encoding: gzip, up to the body bound), and chunked framing
      // is still undone.
      set(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L),
      // A body that keeps coming, but too slowly, restarts the read limit
      // with every byte: the speed check ends it, as a timeout.
      set(easy, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes),
      set(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count())),
      set(easy, CURLOPT_HEADERFUNCTION, on_header),
      set(easy, CURLOPT_HEADERDATA, &t),
      set(easy, CURLOPT_WRITEFUNCTION, on_body),
      set(easy, CURLOPT_WRITEDATA, &t),
  };
  for (CURLcode rc : steps) {
    if (rc != CURLE_OK) return rc;
  }
  return CURLE_OK;
}

// The URL the transfer last asked for, in its shown form.
std::string last_url(const CurlLibrary& curl, CURL* easy, const FetchUrl& url) {
  char* effective = nullptr;
  if (curl.curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    std::string shown = redacted_url(effective);
    if (!shown.empty()) return shown;
  }
  return url.shown;
}

// libcurl quotes a proxy setting it cannot use; a password in it is
// replaced before the text is shown.
std::string hide_proxy(std::string cause, const std::string& proxy) {
  if (proxy.empty()) return cause;
  const std::string shown = redacted_url(proxy);
  for (std::size_t at = cause.find(proxy); at != std::string::npos; at = cause.find(proxy, at + 3)) {
    cause.replace(at, proxy.size(), shown.empty() ? "***" : shown);
  }
  return cause;
}

// Maps a failed transfer onto the kind of the step that failed.
IntakeError transfer_error(const Transfer& t, CURLcode rc, const char* error_buffer, const std::string& url,
                           const std::string& proxy, std::size_t max_body) {
  if (t.body_too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return fetch_error(body_kind, url, "response body is larger than " + std::to_string(max_body) + " bytes");
  }
  if (t.out_of_memory) return fetch_error(body_kind, url, "out of memory");
  // Our own waits and libcurl's limits (the connection's, the speed check)
  // end alike: the step under way timed out, whichever limit came first.
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    return fetch_error(t.awaiting_response ? sending_kind : decoding_kind, url, timed_out);
  }
  if (rc == CURLE_TOO_MANY_REDIRECTS) return fetch_error(redirect_kind, url, "too many redirects");
  const std::string cause = hide_proxy(error_buffer[0] != '\0' ? error_buffer : t.curl->curl_easy_strerror(rc), proxy);
  // The first URL was checked before the transfer, so after a redirect a
  // scheme or syntax refusal concerns the redirect target.
  long redirects = 0;
  t.curl->curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
  if (redirects > 0 && (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT)) {
    return fetch_error(redirect_kind, url, cause);
  }
  return fetch_error(t.awaiting_response ? sending_kind : body_kind, url, cause);
}

// Runs the transfer to its end or to the first limit that passes.
CURLcode run(CURLM* multi, Transfer& t, const FetchLimits& limits) {
  const CurlLibrary& curl = *t.curl;
  for (;;) {
    int running = 0;
    if (CURLMcode mc = curl.curl_multi_perform(multi, &running); mc != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    if (running == 0) break;
    const auto limit = t.awaiting_response ? limits.response_timeout : limits.read_timeout;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.wait_start + limit - Clock::now());
    if (left.count() <= 0) return CURLE_OPERATION_TIMEDOUT;
    const int wait_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 1000));
    if (curl.curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  }
  int queued = 0;
  while (CURLMsg* msg = curl.curl_multi_info_read(multi, &queued)) {
    if (msg->msg == CURLMSG_DONE) return msg->data.result;
  }
  return CURLE_OK;
}

}  // namespace

Expected<std::vector<std::uint8_t>, IntakeError> fetch_url(const std::string& text, const FetchLimits& limits,
                                                           ByteArrival arrival) {
  HUELOOM_TRY(loaded, curl_library());
  const CurlLibrary& curl = *loaded;
  auto url = parse_fetch_url(text);
  if (!url) return Unexpected{fetch_error(builder_kind, "", url.error())};
  if (CURLcode rc = init_curl_once(curl); rc != CURLE_OK) {
    return Unexpected{fetch_error(builder_kind, url->shown, curl.curl_easy_strerror(rc))};
  }
  // The callbacks' state, the error buffer and the header list outlive the handles that point to them.
  Transfer t;
  t.curl = &curl;
  t.max_body = limits.max_body;
  t.arrival = &arrival;
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListDeleter> headers{curl.curl_slist_append(nullptr, "accept: */*"), {&curl}};
  std::unique_ptr<CURL, EasyDeleter> easy{curl.curl_easy_init(), {&curl}};
  std::unique_ptr<CURLM, MultiDeleter> multi{curl.curl_multi_init(), {&curl}};
  if (!easy || !multi || !headers) {
    return Unexpected{fetch_error(builder_kind, url->shown, curl.curl_easy_strerror(CURLE_OUT_OF_MEMORY))};
  }
  t.easy = easy.get();
  const std::string proxy = proxy_from_environment(url->scheme);
  if (CURLcode rc = configure(easy.get(), *url, proxy, limits, headers.get(), t, error_buffer); rc != CURLE_OK) {
    return Unexpected{fetch_error(builder_kind, url->shown, curl.curl_easy_strerror(rc))};
  }
  if (curl.curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
    return Unexpected{fetch_error(builder_kind, url->shown, curl.curl_easy_strerror(CURLE_OUT_OF_MEMORY))};
  }
  t.wait_start = Clock::now();
  const CURLcode rc = run(multi.get(), t, limits);
  curl.curl_multi_remove_handle(multi.get(), easy.get());
  if (t.refused) return Unexpected{std::move(*t.refused)};
  if (rc != CURLE_OK) {
    return Unexpected{transfer_error(t, rc, error_buffer, last_url(curl, easy.get(), *url), proxy, limits.max_body)};
  }
  if (auto refused = arrival.arrived(t.body ? t.body->front() : std::span<const std::uint8_t>{}, true)) {
    return Unexpected{std::move(*refused)};
  }
  if (!t.body) return std::vector<std::uint8_t>{};
  try {
    return std::move(*t.body).join();
  } catch (const std::bad_alloc&) {
    return Unexpected{fetch_error(body_kind, url->shown, "out of memory")};
  }
}

Expected<std::vector<std::uint8_t>, IntakeError> fetch_url(const std::string& url, ByteArrival arrival) {
  return fetch_url(url, FetchLimits{}, std::move(arrival));
}

}  // namespace hueloom
