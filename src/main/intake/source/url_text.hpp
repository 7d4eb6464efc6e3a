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

/// Where the secret of a URL's user information is in the text as typed:
/// the password, or the user name when the password is empty or absent (a
/// token is often given alone, in the user name's place).
struct UrlPassword {
  std::size_t start = 0;
  /// 0 when there is no secret.
  std::size_t length = 0;
};

/// The secret of `input` as typed when it begins with a scheme and "://",
/// in any case and of any scheme (an input such as "HTTP://u:p@h/" is a
/// file path to intake, but shown all the same), found without a parse: a
/// password with an unencoded "/", "?" or "#" ends at the last "@" of the
/// text. {0, 0} for anything else.
UrlPassword url_password(std::string_view input);

/// `input` as typed, with its secret (as url_password() finds it) replaced
/// by "***": "http://user:***@host/" or "http://***@host/"; anything else
/// unchanged, so that a URL that cannot be parsed keeps its secret hidden
/// too.
std::string mask_url_password(std::string_view input);

}  // namespace hueloom
