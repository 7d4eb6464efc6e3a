// Conversion to sRGB with Little CMS, and the cache of its transforms.
#include "main/intake/image/srgb_conversion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <lcms2.h>

#include "utils/expected.hpp"

namespace hueloom {
namespace {

// --- Profiles ---

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct CurveFreer {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFreer>;

/// The reference white of HDR signals (ITU-R BT.2408), in cd/m².
constexpr double reference_white = 203.0;

/// SMPTE ST 2084 (PQ): the signal's light as a share of the reference
/// white, clipped to 1.
double pq_light(double signal) {
  constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
  constexpr double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
  const double p = std::pow(signal, 1.0 / m2);
  const double luminance = 10000.0 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
  return std::min(luminance / reference_white, 1.0);
}

/// ITU-R BT.2100 HLG, on a display of 1,000 cd/m² (system gamma 1.2): the
/// signal's light as a share of the reference white, clipped to 1. The
/// reference white is the signal 0.75.
double hlg_light(double signal) {
  constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
  const double scene = signal <= 0.5 ? signal * signal / 3.0 : (std::exp((signal - c) / a) + b) / 12.0;
  return std::min(1000.0 * std::pow(scene, 1.2) / reference_white, 1.0);
}

/// A curve sampled from `light` over the signal 0..1.
Curve sampled_curve(double (*light)(double)) {
  constexpr int samples = 4096;
  std::vector<float> values(samples);
  for (int i = 0; i < samples; ++i) values[i] = static_cast<float>(light(i / double(samples - 1)));
  return Curve(cmsBuildTabulatedToneCurveFloat(nullptr, samples, values.data()));
}

Curve parametric_curve(const std::array<double, 5>& parameters) {
  return Curve(cmsBuildParametricToneCurve(nullptr, 4, parameters.data()));
}

/// The curve of a transfer code point, with its name; none for one not
/// known here.
std::pair<Curve, const char*> transfer_curve(std::uint8_t transfer) {
  switch (transfer) {
    case 2:  // unspecified: taken as sRGB
    case 13: return {parametric_curve({2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}), "sRGB"};
    case 1:
    case 6:
    case 14:
    case 15: return {parametric_curve({1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081}), "BT.709"};
    case 4: return {Curve(cmsBuildGamma(nullptr, 2.2)), "gamma 2.2"};
    case 5: return {Curve(cmsBuildGamma(nullptr, 2.8)), "gamma 2.8"};
    case 8: return {Curve(cmsBuildGamma(nullptr, 1.0)), "linear"};
    case 16: return {sampled_curve(pq_light), "PQ"};
    case 18: return {sampled_curve(hlg_light), "HLG"};
    default: return {nullptr, nullptr};
  }
}

struct Primaries {
  cmsCIExyYTRIPLE rgb;
  cmsCIExyY white;
  const char* name;
};

constexpr cmsCIExyY d65{0.3127, 0.3290, 1.0};

/// The chromaticities of a primaries code point; none for one not known
/// here.
std::optional<Primaries> primaries_of(std::uint8_t code) {
  switch (code) {
    case 1:
    case 2:  // unspecified: taken as BT.709, the primaries of sRGB
      return Primaries{{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, d65, "BT.709"};
    case 9: return Primaries{{{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}, d65, "BT.2020"};
    case 11: return Primaries{{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, {0.314, 0.351, 1}, "DCI-P3"};
    case 12: return Primaries{{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, d65, "Display P3"};
    default: return std::nullopt;
  }
}

bool is_gray(PixelLayout layout) {
  return channel_count(layout) <= 2;
}

/// Whether code points name sRGB (or leave a part of it unspecified).
bool is_srgb(const Cicp& cicp) {
  return (cicp.primaries == 1 || cicp.primaries == 2) && (cicp.transfer == 13 || cicp.transfer == 2);
}

/// "CICP 12/13/0".
std::string cicp_codes(const Cicp& cicp) {
  return "CICP " + std::to_string(cicp.primaries) + "/" + std::to_string(cicp.transfer) + "/" +
         std::to_string(cicp.matrix);
}

/// "CICP 12/13/0: Display P3 primaries, sRGB transfer", for known code
/// points.
std::string cicp_description(const Cicp& cicp) {
  return cicp_codes(cicp) + ": " + primaries_of(cicp.primaries)->name + " primaries, " +
         transfer_curve(cicp.transfer).second + " transfer";
}

/// The profile that code points describe, for pixels of `layout`, with its
/// description; or the problem.
Expected<std::pair<Profile, std::string>, std::string> cicp_profile(const Cicp& cicp, PixelLayout layout) {
  const std::optional<Primaries> primaries = primaries_of(cicp.primaries);
  Curve curve = transfer_curve(cicp.transfer).first;
  if (!primaries) return Unexpected{"its color primaries (" + cicp_codes(cicp) + ") are not known"};
  if (!curve) return Unexpected{"its transfer characteristics (" + cicp_codes(cicp) + ") are not known"};
  const std::string description = cicp_description(cicp);
  if (is_gray(layout)) return std::pair{Profile(cmsCreateGrayProfile(cmsD50_xyY(), curve.get())), description};
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  return std::pair{Profile(cmsCreateRGBProfile(&primaries->white, &primaries->rgb, curves)), description};
}

/// The description an ICC profile gives itself; "" when it has none.
std::string description_of(cmsHPROFILE profile) {
  std::array<char, 256> text{};
  if (cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text.data(), text.size()) == 0) return {};
  return std::string(text.data());
}

/// The profile of the pixels, read from `icc` or made for code points,
/// with its description; or the problem.
Expected<std::pair<Profile, std::string>, std::string> source_profile(const ColorProfile& profile, PixelLayout layout) {
  if (profile.kind == ColorProfile::Kind::cicp) return cicp_profile(profile.cicp, layout);
  Profile read(cmsOpenProfileFromMem(profile.icc.data(), static_cast<cmsUInt32Number>(profile.icc.size())));
  if (!read) return Unexpected{std::string("its ICC profile cannot be read")};
  const cmsColorSpaceSignature space = cmsGetColorSpace(read.get());
  const bool fits = is_gray(layout) ? space == cmsSigGrayData : space == cmsSigRgbData;
  if (!fits) {
    return Unexpected{std::string("its ICC profile is not for ") + (is_gray(layout) ? "gray" : "RGB") + " pixels"};
  }
  std::string description = description_of(read.get());
  return std::pair{std::move(read), std::move(description)};
}

/// The sRGB profile for pixels of `layout`: gray keeps the sRGB curve.
Profile srgb_profile(PixelLayout layout) {
  if (!is_gray(layout)) return Profile(cmsCreate_sRGBProfile());
  const Curve curve = parametric_curve({2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045});
  return Profile(cmsCreateGrayProfile(cmsD50_xyY(), curve.get()));
}

/// Little CMS's name of the pixel format of `layout`.
cmsUInt32Number pixel_format(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Gray8: return TYPE_GRAY_8;
    case PixelLayout::GrayAlpha8: return TYPE_GRAYA_8;
    case PixelLayout::Rgb8: return TYPE_RGB_8;
    case PixelLayout::Rgba8: return TYPE_RGBA_8;
    case PixelLayout::Gray16: return TYPE_GRAY_16;
    case PixelLayout::GrayAlpha16: return TYPE_GRAYA_16;
    case PixelLayout::Rgb16: return TYPE_RGB_16;
    case PixelLayout::Rgba16: return TYPE_RGBA_16;
  }
  return TYPE_RGBA_8;
}

// --- Transforms ---

class LcmsTransform final : public SrgbTransform {
public:
  LcmsTransform(cmsHTRANSFORM transform, std::size_t pixel_bytes) : transform_(transform), pixel_bytes_(pixel_bytes) {}
  ~LcmsTransform() override { cmsDeleteTransform(transform_); }
  LcmsTransform(const LcmsTransform&) = delete;
  LcmsTransform& operator=(const LcmsTransform&) = delete;

  void convert(std::uint8_t* pixels, std::uint32_t count) const override {
    // Little CMS converts from one buffer into another: the pixels are
    // copied aside a few at a time, so that nothing is allocated.
    constexpr std::uint32_t chunk = 64;
    std::uint8_t source[chunk * 8];  // 8 bytes: the largest pixel (RGBA, 16 bits)
    for (std::uint32_t done = 0; done < count; done += chunk) {
      const std::uint32_t n = std::min(chunk, count - done);
      std::uint8_t* at = pixels + std::size_t{done} * pixel_bytes_;
      std::memcpy(source, at, std::size_t{n} * pixel_bytes_);
      cmsDoTransform(transform_, source, at, n);
    }
  }

private:
  cmsHTRANSFORM transform_;
  std::size_t pixel_bytes_;
};

/// The transform from `profile` to sRGB for pixels of `layout`, built.
SrgbConversion build_conversion(const ColorProfile& profile, PixelLayout layout) {
  if (profile.kind == ColorProfile::Kind::none) return {};
  if (profile.kind == ColorProfile::Kind::srgb) return {nullptr, {"sRGB", std::nullopt}};
  if (profile.kind == ColorProfile::Kind::cicp && is_srgb(profile.cicp)) {
    return {nullptr, {cicp_description(profile.cicp), std::nullopt}};
  }
  auto source = source_profile(profile, layout);
  if (!source) return {nullptr, {std::nullopt, std::move(source.error())}};
  auto& [in, description] = *source;
  if (!in) return {nullptr, {std::nullopt, "its color profile cannot be made"}};
  const Profile out = srgb_profile(layout);
  // Perceptual with black-point compensation where the profile has that
  // intent, relative colorimetric otherwise. No one-pixel cache: the
  // transform is shared between threads.
  const bool perceptual = cmsIsIntentSupported(in.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT) != 0;
  cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA;
  if (perceptual) flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
  const cmsUInt32Number format = pixel_format(layout);
  cmsHTRANSFORM transform = cmsCreateTransform(in.get(), format, out.get(), format,
                                               perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC, flags);
  if (transform == nullptr) return {nullptr, {std::nullopt, "its color profile cannot be used"}};
  const auto pixel_bytes = static_cast<std::size_t>(channel_count(layout) * sample_bytes(layout));
  return {std::make_shared<const LcmsTransform>(transform, pixel_bytes), {std::move(description), std::nullopt}};
}

/// The key of a profile and layout in the cache: the layout, the kind and
/// the profile's bytes (the map hashes and compares them whole).
std::string cache_key(const ColorProfile& profile, PixelLayout layout) {
  std::string key;
  key += static_cast<char>(layout);
  key += static_cast<char>(profile.kind);
  if (profile.kind == ColorProfile::Kind::cicp) {
    key += static_cast<char>(profile.cicp.primaries);
    key += static_cast<char>(profile.cicp.transfer);
    key += static_cast<char>(profile.cicp.matrix);
  }
  key.append(profile.icc.begin(), profile.icc.end());
  return key;
}

// Little CMS says nothing of its own: a profile it cannot read is told as
// the image's problem.
void quiet_lcms_errors(cmsContext, cmsUInt32Number, const char*) {}

}  // namespace

SrgbConversion srgb_conversion(const ColorProfile& profile, PixelLayout layout) {
  if (profile.kind == ColorProfile::Kind::none) return {};
  // The cache holds the last few profiles: a batch from one camera builds
  // one transform, and a batch of many profiles keeps the memory bounded.
  constexpr std::size_t cached_profiles = 16;
  static std::mutex mutex;
  static std::unordered_map<std::string, SrgbConversion> cache;
  static std::vector<std::string> order;  // oldest first
  static const bool quiet = (cmsSetLogErrorHandler(quiet_lcms_errors), true);
  (void)quiet;
  std::string key = cache_key(profile, layout);
  const std::lock_guard lock(mutex);
  if (const auto found = cache.find(key); found != cache.end()) return found->second;
  SrgbConversion conversion = build_conversion(profile, layout);
  if (cache.size() == cached_profiles) {
    cache.erase(order.front());
    order.erase(order.begin());
  }
  cache.emplace(key, conversion);
  order.push_back(std::move(key));
  return conversion;
}

}  // namespace hueloom
