// Fuzz target: the command line's count reader and the text form of floats.
// - read_count on the input as text agrees with a plain reading of the rule
//   (an optional "+", one or more decimal digits, a value of at most 255);
// - every 4 bytes of the input, taken as a float, print with format_float
//   as positional text (no exponent) that strtof reads back as the same
//   float, with no more significant digits than the shortest "%.*g" form
//   that reads back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "hueloom/color.hpp"
#include "main/cli/command_line.hpp"

namespace {

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

std::optional<std::uint8_t> expected_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
  const std::string_view digits = text.substr(first);
  if (digits.size() > 3) return std::nullopt;
  const int value = digits.empty() ? 0 : std::stoi(std::string(digits));
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

void check_count(std::string_view text) {
  if (hueloom::read_count(text) != expected_count(text))
    broken("read_count disagrees on \"" + std::string(text) + "\"");
}

// Significant digits of a decimal text: the digits before any exponent,
// without leading or trailing zeros.
std::size_t significant_digits(std::string_view text) {
  std::string digits;
  for (char c : text.substr(0, text.find('e'))) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 1;
  return digits.find_last_not_of('0') - first + 1;
}

std::size_t shortest_digits(float value) {
  char buffer[64];
  for (int precision = 1; precision < 9; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, static_cast<double>(value));
    if (std::strtof(buffer, nullptr) == value) return significant_digits(buffer);
  }
  return 9;
}

void check_float(float value) {
  const std::string text = hueloom::format_float(value);
  if (std::isnan(value)) {
    if (text != "NaN") broken("NaN prints as " + text);
    return;
  }
  if (std::isinf(value)) {
    if (text != (value < 0 ? "-inf" : "inf")) broken("infinity prints as " + text);
    return;
  }
  if (text.find_first_not_of("-0123456789.") != std::string::npos) broken("not positional: " + text);
  char* end = nullptr;
  const float back = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size() || std::memcmp(&back, &value, sizeof value) != 0) {
    broken(text + " does not read back as the float it came from");
  }
  if (significant_digits(text) > shortest_digits(value)) broken(text + " is not the shortest form");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_count(text);
  for (std::size_t at = 0; at + sizeof(float) <= size; at += sizeof(float)) {
    float value;
    std::memcpy(&value, data + at, sizeof value);
    check_float(value);
  }
  return 0;
}
