// The secret of a URL's user information as typed, and the text shown in
// its place, wherever the tool shows a text that may hold one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hueloom {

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

/// `text` with the secret of every URL in it (a scheme and "://" up to
/// the next white space, masked as by mask_url_password()) replaced by
/// "***": for messages that quote a path or argument, which may be a URL
/// wherever it stands in the message.
std::string mask_url_secrets(std::string_view text);

}  // namespace hueloom
