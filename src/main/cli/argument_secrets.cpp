#include "main/cli/argument_secrets.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "utils/url_secret.hpp"

namespace hueloom {
namespace {

constexpr std::string_view mask = "***";

void hide_password(char* argument) {
  const std::size_t size = std::strlen(argument);
  const UrlPassword password = url_password({argument, size});
  if (password.length == 0) return;
  char* begin = argument + password.start;
  if (password.length < mask.size()) {
    std::fill_n(begin, password.length, '*');
    return;
  }
  // The argument shrinks: everything after the password moves up, and the
  // bytes it leaves are NULs, so that the argument ends where it now ends.
  std::memcpy(begin, mask.data(), mask.size());
  char* rest = begin + password.length;
  const std::size_t rest_size = static_cast<std::size_t>(argument + size - rest);
  std::memmove(begin + mask.size(), rest, rest_size);
  char* end = begin + mask.size() + rest_size;
  std::fill(end, argument + size, '\0');
}

}  // namespace

void hide_url_passwords(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) hide_password(argv[i]);
}

}  // namespace hueloom
