// Color records of the palette engine: 8-bit RGB, CIE L*a*b* (D65) and HSL,
// the conversions between them, the CIE94 difference, their text forms and
// the nearest-color search.
//
// The 8-bit channels are Adobe RGB (1998) values: a pure power-law transfer
// with exponent 563/256. All arithmetic is IEEE single precision with one
// rounding per operation in exactly the order written below; the project
// builds with -ffp-contract=off so that no multiply-add is fused.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>

namespace hueloom {

struct LAB;
struct HSL;

// --- Interface ---

/// An 8-bit color, no alpha.
struct RGB {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  /// The 8-bit color of `lab`: each channel truncated toward zero and
  /// saturated to 0..255; a not-a-number component gives 0.
  static RGB from_lab(const LAB& lab);

  /// "#" and two uppercase hexadecimal digits per channel, always 7 chars.
  std::string hex() const;

  friend constexpr bool operator==(const RGB&, const RGB&) = default;
};

/// A CIE L*a*b* color relative to the D65 white.
struct LAB {
  float l = 0;
  float a = 0;
  float b = 0;

  static LAB from_rgb(RGB rgb);

  /// The CIE94 difference (graphic-arts weights) from this color, the
  /// reference, to `other`. Not symmetric: the weights come from this
  /// color's chroma. Not-a-number when a component is not a number.
  float delta_e(const LAB& other) const;

  struct Nearest {
    std::size_t index;  ///< position of the nearest entry in the list
    float difference;   ///< delta_e from this color to that entry
  };

  /// The first entry of `list` with the smallest delta_e from this color.
  /// A one-entry list is returned without comparison. Throws NanEncountered
  /// when a difference that is not a number has to be compared. The list
  /// must not be empty.
  Nearest nearest(std::span<const LAB> list) const;

  friend constexpr bool operator==(const LAB&, const LAB&) = default;
};

/// Hue (in turns), saturation and lightness, each a fraction 0..1.
struct HSL {
  float h = 0;
  float s = 0;
  float l = 0;

  static HSL from_rgb(RGB rgb);

  friend constexpr bool operator==(const HSL&, const HSL&) = default;
};

/// Thrown by LAB::nearest when a difference cannot be ordered.
class NanEncountered : public std::runtime_error {
public:
  NanEncountered() : std::runtime_error("NaN encountered") {}
};

/// The shortest decimal text that reads back as `value`, in positional
/// notation (never an exponent): "100", "0.0000001", "-0", "NaN", "inf",
/// "-inf".
std::string format_float(float value);

/// "rgb(r, g, b)".
std::string to_string(const RGB& rgb);
/// "hsl(h×360, s×100%, l×100%)" with each product rounded once.
std::string to_string(const HSL& hsl);
/// "lab(l, a, b)".
std::string to_string(const LAB& lab);

std::ostream& operator<<(std::ostream& out, const RGB& rgb);
std::ostream& operator<<(std::ostream& out, const HSL& hsl);
std::ostream& operator<<(std::ostream& out, const LAB& lab);

// --- Implementation ---

namespace detail {

/// The platform's single-precision power function. Kept out of line so that
/// the compiler never folds a call with constant arguments into a result
/// rounded differently from the one the library gives at run time. Debian's
/// glibc gives the same bits on amd64 and arm64 for every argument the
/// conversions below pass it (tests/cross/power_digest.cpp checks).
float power(float base, float exponent);

/// The transfer curve of every byte value: (c / 255)^2.19921875 × 100,
/// a table of 256 literals (as power() gives them on x86-64).
const float* linear_channel_table();

inline std::uint8_t saturate_to_byte(float v) {
  if (!(v > 0.0f)) return 0;  // negative, zero or not-a-number
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

}  // namespace detail

inline LAB LAB::from_rgb(RGB rgb) {
  const float* linear = detail::linear_channel_table();
  const float r = linear[rgb.r];
  const float g = linear[rgb.g];
  const float b = linear[rgb.b];

  const float X = (r * 0.57667f + g * 0.18555f) + b * 0.18819f;
  const float Y = (r * 0.29738f + g * 0.62735f) + b * 0.07527f;
  const float Z = (r * 0.02703f + g * 0.07069f) + b * 0.9911f;

  auto f = [](float t) { return t > 0.008856452f ? detail::power(t, 0.33333334f) : (t * 903.2963f + 16.0f) / 116.0f; };
  const float fx = f(X / 95.047f);
  const float fy = f(Y / 100.0f);
  const float fz = f(Z / 108.883f);

  return LAB{fy * 116.0f - 16.0f, (fx - fy) * 500.0f, (fy - fz) * 200.0f};
}

inline RGB RGB::from_lab(const LAB& lab) {
  const float fy = (lab.l + 16.0f) / 116.0f;
  const float fx = lab.a / 500.0f + fy;
  const float fz = fy - lab.b / 200.0f;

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

  auto encode = [](float c) { return detail::saturate_to_byte(detail::power(c, 0.45470694f) * 255.0f); };
  return RGB{encode(r), encode(g), encode(b)};
}

inline HSL HSL::from_rgb(RGB rgb) {
  const float r = static_cast<float>(rgb.r) / 255.0f;
  const float g = static_cast<float>(rgb.g) / 255.0f;
  const float b = static_cast<float>(rgb.b) / 255.0f;

  const float max = std::max(std::max(r, g), b);
  const float min = std::min(std::min(r, g), b);
  const float d = max - min;
  const float l = (max + min) * 0.5f;
  if (d == 0.0f) return HSL{0.0f, 0.0f, l};

  const float s = l < 0.5f ? d / (max + min) : d / ((2.0f - max) - min);

  auto distance = [&](float c) { return ((max - c) / 6.0f + d * 0.5f) / d; };
  const float dr = distance(r);
  const float dg = distance(g);
  const float db = distance(b);

  float h;
  if (r == max) {
    h = db - dg;
  } else if (g == max) {
    h = (dr + 0.33333334f) - db;
  } else {
    h = (dg + 0.6666667f) - dr;
  }
  if (h < 0.0f) {
    h += 1.0f;
  } else if (h > 1.0f) {
    h -= 1.0f;
  }
  return HSL{h, s, l};
}

inline float LAB::delta_e(const LAB& other) const {
  const float c1 = std::sqrt(a * a + b * b);
  const float c2 = std::sqrt(other.a * other.a + other.b * other.b);
  const float dl = other.l - l;
  const float dc = c2 - c1;

  const float el = l - other.l;
  const float ea = a - other.a;
  const float eb = b - other.b;
  const float e = std::sqrt((el * el + ea * ea) + eb * eb);

  const float h2 = (e * e - dl * dl) - dc * dc;
  const float dh = h2 > 0.0f ? std::sqrt(h2) : 0.0f;  // also 0 for not-a-number

  const float sc = c1 * 0.045f + 1.0f;
  const float sh = c1 * 0.015f + 1.0f;
  const float qc = dc / sc;
  const float qh = dh / sh;
  return std::sqrt((dl * dl + qc * qc) + qh * qh);
}

}  // namespace hueloom
