// The child's command line: its first argument, then one number a field.
#include "main/intake/sandbox/child_request.hpp"

#include <charconv>
#include <cstring>
#include <string_view>

namespace hueloom {
namespace {

// Turns a request into command-line strings and back. arguments() writes the marker and seven
// numbers, and parse() reads them by position, so a new field has to change both functions and the
// expected count. A number must fill its whole argument: "12x", an empty text or a value too large
// for its type refuses the request.
template <class T>
bool parse_number(const char* text, T& value) {
  const std::string_view view(text);
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  return error == std::errc{} && end == view.data() + view.size();
}

}  // namespace

std::vector<std::string> ChildRequest::arguments() const {
  return {decoder_child_argument,
          std::to_string(static_cast<int>(format)),
          std::to_string(limits.max_pixels),
          std::to_string(limits.max_memory),
          std::to_string(limits.max_seconds),
          to_srgb ? "1" : "0",
          std::to_string(parent),
          std::to_string(limits.threads)};
}

std::optional<ChildRequest> ChildRequest::parse(int argc, char** argv) {
  // The executable's name and eight arguments make 9; checked first, so that argv[1] to argv[8]
  // exist.
  if (argc != 9 || std::strcmp(argv[1], decoder_child_argument) != 0) return std::nullopt;
  ChildRequest request;
  int format = 0, srgb = 0;
  // The range is checked before the cast to ImageFormat below.
  if (!parse_number(argv[2], format) || format < 0 || format > static_cast<int>(ImageFormat::Svg) ||
      !parse_number(argv[3], request.limits.max_pixels) || !parse_number(argv[4], request.limits.max_memory) ||
      !parse_number(argv[5], request.limits.max_seconds) || !parse_number(argv[6], srgb) || srgb < 0 || srgb > 1 ||
      !parse_number(argv[7], request.parent) || !parse_number(argv[8], request.limits.threads)) {
    return std::nullopt;
  }
  request.format = static_cast<ImageFormat>(format);
  request.to_srgb = srgb == 1;
  return request;
}

}  // namespace hueloom
