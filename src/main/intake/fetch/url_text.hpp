// Parsing a URL for fetching, and the form of it shown in messages.
#pragma once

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

/// `input` as typed, with the password of an "http://" or "https://" URL
/// replaced by "***"; anything else unchanged. It needs no parse, so that a
/// URL that cannot be parsed keeps its password hidden too: a password with
/// an unencoded "/", "?" or "#" ends at the last "@" of the text.
std::string mask_url_password(std::string_view input);

}  // namespace hueloom
