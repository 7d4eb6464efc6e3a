// Text forms of the color records, the nearest-color search and the
// out-of-line helpers of color.hpp.
#include "hueloom/color.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string_view>

#include "color/assert.hpp"

namespace hueloom {

namespace detail {

float power(float base, float exponent) {
  return std::pow(base, exponent);
}

/// Raises NanEncountered; out of line to keep the search loop small.
[[noreturn]] void throw_nan_encountered() {
  throw NanEncountered();
}

void assertion_failed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "hueloom: %s:%d: internal error: assertion failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace detail

LAB::Nearest LAB::nearest(std::span<const LAB> list) const {
  HUELOOM_ASSERT(!list.empty());
  Nearest best{0, delta_e(list.front())};
  for (const LAB* entry = list.data() + 1; entry < list.data() + list.size(); ++entry) {
    const float d = delta_e(*entry);
    if (d < best.difference) {
      best = Nearest{static_cast<std::size_t>(entry - list.data()), d};
    } else if (!(d >= best.difference)) {
      detail::throw_nan_encountered();
    }
  }
  return best;
}

std::string format_float(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits that read back as the same float come from
  // std::to_chars in scientific form ("d.ddde±x"); they are then laid out
  // positionally, padded with zeros, never with an exponent.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  const int exponent = std::stoi(std::string(scientific.substr(e + 1)));

  std::string text;
  if (mantissa.front() == '-') {
    text = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // The decimal point stands after digit number exponent + 1.
  const int point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  if (point <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= count) {
    text += digits + std::string(static_cast<std::size_t>(point - count), '0');
  } else {
    text += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return text;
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
