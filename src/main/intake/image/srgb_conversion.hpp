// Pixels converted from the profile their image carries to sRGB, with
// Little CMS. The transforms are kept per profile and pixel layout, so that
// a batch of images with one profile builds one transform.
#pragma once

#include <cstdint>
#include <memory>

#include "main/intake/image/color_profile.hpp"
#include "main/intake/image/decoded_image.hpp"

namespace hueloom {

/// A transform from one profile to sRGB for pixels of one layout; it may be
/// used by several threads at once.
class SrgbTransform {
public:
  virtual ~SrgbTransform() = default;
  /// Converts `count` packed pixels at `pixels` in place; alpha stays.
  virtual void convert(std::uint8_t* pixels, std::uint32_t count) const = 0;
};

/// What a profile becomes for pixels of one layout.
struct SrgbConversion {
  std::shared_ptr<const SrgbTransform> transform;  ///< none: the pixels stay as they are
  ProfileUse use;
};

/// The conversion of pixels of `layout` from `profile` to sRGB: none for an
/// image without a profile or one in sRGB already; none, with the problem
/// told, for a profile that cannot be read or does not fit the pixels.
/// Code points of HDR transfers (PQ, HLG) are read as light up to the
/// reference white of 203 cd/m², which becomes sRGB white; brighter light
/// is clipped to it.
SrgbConversion srgb_conversion(const ColorProfile& profile, PixelLayout layout);

}  // namespace hueloom
