// Parsing a URL for fetching, and the form of it shown in messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "utils/expected.hpp"

namespace hueloom {

struct FetchUrl {
  /// The URL in the HTTP client's normalized form, credentials included.
  std::string full;
  /// Lower-case scheme: "http" or "https".
  std::string scheme;
  /// `full` with the password replaced by "***", for messages.
  std::string shown;
};

/// Parses `url`; fails with the parser's reason when it cannot be parsed or
/// its scheme is neither http nor https.
Expected<FetchUrl, std::string> parse_fetch_url(const std::string& url);

/// `url` normalized, with any password replaced by "***"; when `url` cannot
/// be parsed, "" (so that nothing unparsed reaches a message).
std::string redacted_url(const std::string& url);

/// Where a password is in a URL as typed.
struct UrlPassword {
  std::size_t start = 0;
  /// 0 when there is no password.
  std::size_t length = 0;
};

/// The password of the "http://" or "https://" URL `input` as typed, found
/// without a parse: a password with an unencoded "/", "?" or "#" ends at the
/// last "@" of the text. {0, 0} for anything else.
UrlPassword url_password(std::string_view input);

/// `input` as typed, with the password of an "http://" or "https://" URL
/// (as url_password() finds it) replaced by "***"; anything else unchanged,
/// so that a URL that cannot be parsed keeps its password hidden too.
std::string mask_url_password(std::string_view input);

}  // namespace hueloom
