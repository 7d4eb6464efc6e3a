// Finding and masking the secret of a URL as typed, without a parse.
#include "utils/url_secret.hpp"

#include <algorithm>

namespace hueloom {
namespace {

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

bool is_scheme_char(char c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where the authority of `input` starts, after a scheme (a letter, then
// letters, digits, "+", "-" or ".") and "://"; npos when it has none.
std::size_t authority_start(std::string_view input) {
  const std::size_t separator = input.find("://");
  if (separator == std::string_view::npos || separator == 0 || !is_ascii_letter(input[0])) {
    return std::string_view::npos;
  }
  const std::string_view scheme = input.substr(0, separator);
  const bool valid = std::all_of(scheme.begin(), scheme.end(), is_scheme_char);
  return valid ? separator + 3 : std::string_view::npos;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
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

std::string mask_url_secrets(std::string_view text) {
  std::string shown;
  std::size_t copied = 0;  // the text before this is in `shown`
  for (std::size_t from = 0;;) {
    const std::size_t separator = text.find("://", from);
    if (separator == std::string_view::npos) break;
    // The scheme before it: a letter, then letters, digits, "+", "-", ".".
    std::size_t start = separator;
    while (start > copied && is_scheme_char(text[start - 1])) --start;
    while (start < separator && !is_ascii_letter(text[start])) ++start;
    std::size_t end = separator;
    while (end < text.size() && !is_space(text[end])) ++end;
    if (start < separator) {
      shown.append(text.substr(copied, start - copied)).append(mask_url_password(text.substr(start, end - start)));
      copied = end;
    }
    from = end;
  }
  shown.append(text.substr(copied));
  return shown;
}

}  // namespace hueloom
