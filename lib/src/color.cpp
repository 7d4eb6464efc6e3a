// Text forms of the color records and the out-of-line helpers of color.hpp.
#include "hueloom/color.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace hueloom {

namespace detail {

float power(float base, float exponent) {
  return std::pow(base, exponent);
}

void throw_nan_encountered() {
  throw NanEncountered();
}

void assertion_failed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "hueloom: %s:%d: internal error: assertion failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace detail

std::string format_float(float value) {
  if (std::isnan(value)) return "NaN";
  // std::to_chars in fixed notation without a precision gives the shortest
  // digits that read back as the same float, written without an exponent.
  // The longest such text (the smallest subnormal) has 47 characters.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string RGB::hex() const {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text(7, '#');
  const std::uint8_t channels[] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    text[1 + 2 * i] = digits[channels[i] >> 4];
    text[2 + 2 * i] = digits[channels[i] & 0xF];
  }
  return text;
}

std::string to_string(const RGB& rgb) {
  return "rgb(" + std::to_string(rgb.r) + ", " + std::to_string(rgb.g) + ", " + std::to_string(rgb.b) + ")";
}

std::string to_string(const HSL& hsl) {
  return "hsl(" + format_float(hsl.h * 360.0f) + ", " + format_float(hsl.s * 100.0f) + "%, " +
         format_float(hsl.l * 100.0f) + "%)";
}

std::string to_string(const LAB& lab) {
  return "lab(" + format_float(lab.l) + ", " + format_float(lab.a) + ", " + format_float(lab.b) + ")";
}

std::ostream& operator<<(std::ostream& out, const RGB& rgb) {
  return out << to_string(rgb);
}

std::ostream& operator<<(std::ostream& out, const HSL& hsl) {
  return out << to_string(hsl);
}

std::ostream& operator<<(std::ostream& out, const LAB& lab) {
  return out << to_string(lab);
}

}  // namespace hueloom
