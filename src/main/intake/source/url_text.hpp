// Parsing a URL for fetching, and the form of it shown in messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "utils/expected.hpp"
#include "utils/url_secret.hpp"

namespace hueloom {

struct FetchUrl {
  /// The URL in the HTTP client's normalized form, credentials included.
  std::string full;
  /// Lower-case scheme: "http" or "https".
  std::string scheme;
  /// `full` with its secret (see url_password()) replaced by "***", for
  /// messages.
  std::string shown;
};

/// Parses `url`; fails with the parser's reason when it cannot be parsed or
/// its scheme is neither http nor https.
Expected<FetchUrl, std::string> parse_fetch_url(const std::string& url);

/// `url` normalized, with its secret (see url_password()) replaced by
/// "***"; when `url` cannot be parsed, "" (so that nothing unparsed reaches
/// a message).
std::string redacted_url(const std::string& url);

}  // namespace hueloom
