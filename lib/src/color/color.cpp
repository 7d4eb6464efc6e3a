// Text forms of the color records, the nearest-color search and the
// out-of-line helpers of color.hpp.
#include "hueloom/color.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string_view>

#include "color/assert.hpp"

namespace hueloom {

namespace detail {

// Serves the cube root in LAB::from_rgb and the gamma encoding in RGB::from_lab. A negative base
// with a fractional exponent gives not-a-number, which saturate_to_byte later turns into 0.
float power(float base, float exponent) {
  return std::pow(base, exponent);
}

/// Raises NanEncountered; out of line to keep the search loop small.
[[noreturn]] void throw_nan_encountered() {
  throw NanEncountered();
}

// Ends the process after the message, so no caller continues past a failed condition.
void assertion_failed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "hueloom: %s:%d: internal error: assertion failed: %s\n", file, line, condition);
  std::abort();
}

namespace {

// Truncates instead of rounding: 254.9 becomes 254. Both range checks must precede the cast,
// because converting an out-of-range float to an integer is undefined.
std::uint8_t saturate_to_byte(float v) {
  if (!(v > 0.0f)) return 0;  // negative, zero or not-a-number
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

}  // namespace

}  // namespace detail

LAB LAB::from_rgb(RGB rgb) {
  const float* linear = detail::linear_channel_table();
  const float r = linear[rgb.r];
  const float g = linear[rgb.g];
  const float b = linear[rgb.b];

  // The grouping fixes the order of the float additions; regrouping can change the last bits of
  // the result.
  const float X = (r * 0.57667f + g * 0.18555f) + b * 0.18819f;
  const float Y = (r * 0.29738f + g * 0.62735f) + b * 0.07527f;
  const float Z = (r * 0.02703f + g * 0.07069f) + b * 0.9911f;

  // The two branches meet at the threshold: 0.008856452 gives about 24/116 = 0.2069 either way.
  auto f = [](float t) { return t > 0.008856452f ? detail::power(t, 0.33333334f) : (t * 903.2963f + 16.0f) / 116.0f; };
  const float fx = f(X / 95.047f);
  const float fy = f(Y / 100.0f);
  const float fz = f(Z / 108.883f);

  // Equal fx, fy and fz give a = b = 0, a gray. fy = 1 gives l = 100, and fy = 16/116 gives l = 0.
  return LAB{fy * 116.0f - 16.0f, (fx - fy) * 500.0f, (fy - fz) * 200.0f};
}

// Runs the steps of LAB::from_rgb backwards. Colors outside the RGB range are clamped channel by
// channel, so they do not survive a round trip.
RGB RGB::from_lab(const LAB& lab) {
  const float fy = (lab.l + 16.0f) / 116.0f;
  const float fx = lab.a / 500.0f + fy;
  const float fz = fy - lab.b / 200.0f;

  // The input is already a cube root, so the threshold is too: 0.20689656 cubed is about 0.008856.
  auto cube_or_linear = [](float t) { return t > 0.20689656f ? t * (t * t) : (t * 116.0f - 16.0f) / 903.2963f; };
  const float xr = cube_or_linear(fx);
  const float zr = cube_or_linear(fz);
  // The test for Y is on L*, against epsilon × kappa rounded to float.
  const float yr = lab.l > 8.000001f ? fy * (fy * fy) : lab.l / 903.2963f;

  const float x = (xr * 95.047f) / 100.0f;
  const float y = (yr * 100.0f) / 100.0f;
  const float z = (zr * 108.883f) / 100.0f;

  const float r = (x * 2.04137f - y * 0.56495f) - z * 0.34469f;
  const float g = (y * 1.87601f - x * 0.96927f) + z * 0.04156f;
  const float b = (x * 0.01345f - y * 0.11839f) + z * 1.01541f;

  // For c = 0.5 the power is about 0.7297, times 255 is 186.06, stored as 186.
  auto encode = [](float c) { return detail::saturate_to_byte(detail::power(c, 0.45470694f) * 255.0f); };
  return RGB{encode(r), encode(g), encode(b)};
}

// All three results are fractions: hue is a part of a full turn, which to_string scales to
// degrees.
HSL HSL::from_rgb(RGB rgb) {
  const float r = static_cast<float>(rgb.r) / 255.0f;
  const float g = static_cast<float>(rgb.g) / 255.0f;
  const float b = static_cast<float>(rgb.b) / 255.0f;

  const float max = std::max(std::max(r, g), b);
  const float min = std::min(std::min(r, g), b);
  const float d = max - min;
  const float l = (max + min) * 0.5f;
  // Grays must leave here, since the hue below divides by d, and black or white would also make a
  // saturation divisor zero.
  if (d == 0.0f) return HSL{0.0f, 0.0f, l};

  const float s = l < 0.5f ? d / (max + min) : d / ((2.0f - max) - min);

  // Gives 1/2 for the largest channel and 2/3 for the smallest, so two distances differ by at most
  // about 1/6.
  auto distance = [&](float c) { return ((max - c) / 6.0f + d * 0.5f) / d; };
  const float dr = distance(r);
  const float dg = distance(g);
  const float db = distance(b);

  float h;
  // Exact comparison works because max is a copy of one channel. On a tie red wins over green, and
  // green over blue: yellow gives 2/3 - 1/2 = 1/6, or 60 degrees.
  if (r == max) {
    h = db - dg;
  } else if (g == max) {
    h = (dr + 0.33333334f) - db;
  } else {
    h = (dg + 0.6666667f) - dr;
  }
  // Magenta (255, 0, 255) takes the red branch with 1/2 - 2/3 = -1/6 and wraps to 5/6, or 300
  // degrees.
  if (h < 0.0f) {
    h += 1.0f;
  } else if (h > 1.0f) {
    h -= 1.0f;
  }
  return HSL{h, s, l};
}

// Not symmetric: this color is the reference, and its chroma alone sets the weights. The vector
// kernels repeat these operations in this order, so a change here must be made in delta_e_lanes
// too.
float LAB::delta_e(const LAB& other) const {
  const float c1 = std::sqrt(a * a + b * b);
  const float c2 = std::sqrt(other.a * other.a + other.b * other.b);
  const float dl = other.l - l;
  const float dc = c2 - c1;

  const float el = l - other.l;
  const float ea = a - other.a;
  const float eb = b - other.b;
  const float e = std::sqrt((el * el + ea * ea) + eb * eb);

  // What remains of the squared Euclidean distance after lightness and chroma is the hue part;
  // rounding can push it slightly below zero.
  const float h2 = (e * e - dl * dl) - dc * dc;
  const float dh = h2 > 0.0f ? std::sqrt(h2) : 0.0f;  // also 0 for not-a-number

  // A gray reference has weights of 1; chroma 20 gives 1.9 and 1.3, shrinking chroma and hue
  // differences.
  const float sc = c1 * 0.045f + 1.0f;
  const float sh = c1 * 0.015f + 1.0f;
  const float qc = dc / sc;
  const float qh = dh / sh;
  return std::sqrt((dl * dl + qc * qc) + qh * qh);
}

// The strict comparison keeps the lowest index on ties, a rule the vector search must match.
LAB::Nearest LAB::nearest(std::span<const LAB> list) const {
  HUELOOM_ASSERT(!list.empty());
  Nearest best{0, delta_e(list.front())};
  for (const LAB* entry = list.data() + 1; entry < list.data() + list.size(); ++entry) {
    const float d = delta_e(*entry);
    if (d < best.difference) {
      best = Nearest{static_cast<std::size_t>(entry - list.data()), d};
    } else if (!(d >= best.difference)) {
      // Reached only if one side is not-a-number; a bad first difference is caught here at the
      // second entry.
      detail::throw_nan_encountered();
    }
  }
  return best;
}

std::string format_float(float value) {
  if (std::isnan(value)) return "NaN";
  // Infinity has no exponent part, so the std::stoi below would throw on it.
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
  // Examples: 1.25e-03 has point -2 and gives 0.00125; 1e+10 has point 11 and gains ten zeros;
  // 1.2345e+03 has point 4 and gives 1234.5. Zero has point 1 and one digit, giving 0.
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
  // Filling with '#' leaves the prefix in place at position 0; (255, 128, 0) becomes #FF8000.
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

// Formatting to a string first keeps the stream's precision and base settings from altering the
// numbers.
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
