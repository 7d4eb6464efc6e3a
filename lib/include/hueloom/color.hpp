// Color records of the palette engine: 8-bit RGB, CIE L*a*b* (D65) and HSL,
// the conversions between them, the CIE94 difference, their text forms and
// the nearest-color search.
//
// The 8-bit channels are Adobe RGB (1998) values: a pure power-law transfer
// with exponent 563/256. All arithmetic is IEEE single precision with one
// rounding per operation in exactly the order of lib/src/color/color.cpp,
// which is built without fused multiply-adds. Every function that computes
// is out of line, so a program that includes this header may be compiled
// with any floating-point contraction setting and gets the same bits.
#pragma once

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

// --- Implementation details shared with the engine's own files ---

namespace detail {

/// The platform's single-precision power function. Kept out of line so that
/// the compiler never folds a call with constant arguments into a result
/// rounded differently from the one the library gives at run time. Debian's
/// glibc gives the same bits on amd64 and arm64 for every argument the
/// conversions pass it (tests/cross/power_digest.cpp checks).
float power(float base, float exponent);

/// The transfer curve of every byte value: (c / 255)^2.19921875 × 100,
/// a table of 256 literals (as power() gives them on x86-64).
const float* linear_channel_table();

}  // namespace detail

}  // namespace hueloom
