// The color information a decoder finds in an image, and what became of it
// when the image was converted to sRGB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hueloom {

/// Coding-independent code points (ITU-T H.273): the primaries, transfer
/// characteristics and matrix coefficients of an image.
struct Cicp {
  std::uint8_t primaries = 2;  ///< 2: unspecified
  std::uint8_t transfer = 2;   ///< 2: unspecified
  std::uint8_t matrix = 2;     ///< 2: unspecified (the decoder has applied it)
};

/// What an image says of its colors. An ICC profile wins over code points,
/// and both over a bare sRGB tag.
struct ColorProfile {
  enum class Kind { none, srgb, icc, cicp };
  Kind kind = Kind::none;
  std::vector<std::uint8_t> icc;  ///< the profile's bytes, for Kind::icc
  Cicp cicp;                      ///< for Kind::cicp

  static ColorProfile of_icc(const std::uint8_t* bytes, std::size_t size) {
    ColorProfile profile;
    profile.kind = Kind::icc;
    profile.icc.assign(bytes, bytes + size);
    return profile;
  }
  /// Code points that leave both the primaries and the transfer
  /// unspecified say nothing: no profile.
  static ColorProfile of_cicp(Cicp cicp) {
    ColorProfile profile;
    if (cicp.primaries == 2 && cicp.transfer == 2) return profile;
    profile.kind = Kind::cicp;
    profile.cicp = cicp;
    return profile;
  }
  static ColorProfile of_srgb() {
    ColorProfile profile;
    profile.kind = Kind::srgb;
    return profile;
  }
};

/// What the conversion to sRGB did with an image's profile.
struct ProfileUse {
  /// The description of the profile the pixels were converted from (or that
  /// named them sRGB already); none when the image carries none, or carries
  /// one that could not be used.
  std::optional<std::string> applied;
  /// Why the image's profile could not be used: its pixels are taken as
  /// they stand.
  std::optional<std::string> problem;
};

}  // namespace hueloom
