// The WCAG 2.x contrast of a color against white and black text. The
// color's bytes are read as sRGB, as WCAG defines them, whatever the
// palette's own color model.
#include "library/contrast.hpp"

#include <algorithm>

namespace hueloom {
namespace {

// Entry c is the linear sRGB value of byte c: c / 255 / 12.92 up to
// 0.04045, ((c / 255 + 0.055) / 1.055)^2.4 above, in single precision.
// The literals were printed once ("%a") from the single-precision std::pow
// of Debian 12's glibc on x86-64, so that every CPU and libm gives the
// same ratios.
constexpr float linear_srgb[256] = {
    0x0p+0f,         0x1.3e4568p-12f, 0x1.3e4568p-11f, 0x1.dd681cp-11f, 0x1.3e4568p-10f, 0x1.8dd6c2p-10f,
    0x1.dd681cp-10f, 0x1.167cbap-9f,  0x1.3e4568p-9f,  0x1.660e16p-9f,  0x1.8dd6c2p-9f,  0x1.b6a31ap-9f,
    0x1.e1e31ap-9f,  0x1.07c38cp-8f,  0x1.1fcc2cp-8f,  0x1.390ffap-8f,  0x1.53936ep-8f,  0x1.6f5adep-8f,
    0x1.8c6a92p-8f,  0x1.aac6c2p-8f,  0x1.ca7382p-8f,  0x1.eb74ep-8f,   0x1.06e76ap-7f,  0x1.18c2a4p-7f,
    0x1.2b4e06p-7f,  0x1.3e8b7cp-7f,  0x1.527cd6p-7f,  0x1.6723eep-7f,  0x1.7c8292p-7f,  0x1.929a86p-7f,
    0x1.a96d8ep-7f,  0x1.c0fd62p-7f,  0x1.d94bbep-7f,  0x1.f25a44p-7f,  0x1.06155p-6f,   0x1.135f3ep-6f,
    0x1.210bb6p-6f,  0x1.2f1b8ap-6f,  0x1.3d8f84p-6f,  0x1.4c6866p-6f,  0x1.5ba6fap-6f,  0x1.6b4c02p-6f,
    0x1.7b584p-6f,   0x1.8bcc72p-6f,  0x1.9ca956p-6f,  0x1.adefaap-6f,  0x1.bfa02p-6f,   0x1.d1bb72p-6f,
    0x1.e44258p-6f,  0x1.f73582p-6f,  0x1.054ad2p-5f,  0x1.0f31b8p-5f,  0x1.194fccp-5f,  0x1.23a55ep-5f,
    0x1.2e32c6p-5f,  0x1.38f85cp-5f,  0x1.43f678p-5f,  0x1.4f2d64p-5f,  0x1.5a9d76p-5f,  0x1.6647p-5f,
    0x1.722a56p-5f,  0x1.7e47c6p-5f,  0x1.8a9fa2p-5f,  0x1.973238p-5f,  0x1.a3ffdep-5f,  0x1.b108d4p-5f,
    0x1.be4d6ep-5f,  0x1.cbcdfcp-5f,  0x1.d98ac8p-5f,  0x1.e7841ep-5f,  0x1.f5ba52p-5f,  0x1.0216cep-4f,
    0x1.096f2ap-4f,  0x1.10e66p-4f,   0x1.187c94p-4f,  0x1.2031ecp-4f,  0x1.28068ap-4f,  0x1.2ffa94p-4f,
    0x1.380e2cp-4f,  0x1.404176p-4f,  0x1.489496p-4f,  0x1.5107aep-4f,  0x1.599aep-4f,   0x1.624e5p-4f,
    0x1.6b2224p-4f,  0x1.741676p-4f,  0x1.7d2b6ap-4f,  0x1.866124p-4f,  0x1.8fb7c4p-4f,  0x1.992f6cp-4f,
    0x1.a2c83ep-4f,  0x1.ac8258p-4f,  0x1.b65ddep-4f,  0x1.c05aeep-4f,  0x1.ca79aap-4f,  0x1.d4ba32p-4f,
    0x1.df1ca4p-4f,  0x1.e9a122p-4f,  0x1.f447dp-4f,   0x1.ff10c2p-4f,  0x1.04fe0ep-3f,  0x1.0a85p-3f,
    0x1.101d46p-3f,  0x1.15c6fp-3f,   0x1.1b820ap-3f,  0x1.214ea8p-3f,  0x1.272cd6p-3f,  0x1.2d1ca4p-3f,
    0x1.331e2p-3f,   0x1.39315ap-3f,  0x1.3f566p-3f,   0x1.458d46p-3f,  0x1.4bd612p-3f,  0x1.5230d8p-3f,
    0x1.589dap-3f,   0x1.5f1c82p-3f,  0x1.65ad88p-3f,  0x1.6c50c2p-3f,  0x1.73063cp-3f,  0x1.79ce06p-3f,
    0x1.80a82cp-3f,  0x1.8794bep-3f,  0x1.8e93c8p-3f,  0x1.95a55cp-3f,  0x1.9cc984p-3f,  0x1.a4004ep-3f,
    0x1.ab49ccp-3f,  0x1.b2a606p-3f,  0x1.ba1516p-3f,  0x1.c196f8p-3f,  0x1.c92bcp-3f,   0x1.d0d37ep-3f,
    0x1.d88e4p-3f,   0x1.e05c18p-3f,  0x1.e83d08p-3f,  0x1.f0312p-3f,   0x1.f8387p-3f,   0x1.002984p-2f,
    0x1.044078p-2f,  0x1.08611ap-2f,  0x1.0c8b74p-2f,  0x1.10bf8ap-2f,  0x1.14fd64p-2f,  0x1.194506p-2f,
    0x1.1d967ap-2f,  0x1.21f1c2p-2f,  0x1.2656e8p-2f,  0x1.2ac5fp-2f,   0x1.2f3ee2p-2f,  0x1.33c1c4p-2f,
    0x1.384e9cp-2f,  0x1.3ce56ep-2f,  0x1.418644p-2f,  0x1.463124p-2f,  0x1.4ae61p-2f,   0x1.4fa512p-2f,
    0x1.546e3p-2f,   0x1.59416ep-2f,  0x1.5e1ed2p-2f,  0x1.630666p-2f,  0x1.67f83p-2f,   0x1.6cf43p-2f,
    0x1.71fa6ep-2f,  0x1.770af2p-2f,  0x1.7c25c2p-2f,  0x1.814ae2p-2f,  0x1.867a5ap-2f,  0x1.8bb42ep-2f,
    0x1.90f866p-2f,  0x1.964706p-2f,  0x1.9ba016p-2f,  0x1.a1039ap-2f,  0x1.a67198p-2f,  0x1.abea16p-2f,
    0x1.b16d1ap-2f,  0x1.b6faa8p-2f,  0x1.bc92cap-2f,  0x1.c23582p-2f,  0x1.c7e2d6p-2f,  0x1.cd9acep-2f,
    0x1.d35d6cp-2f,  0x1.d92abap-2f,  0x1.df02bap-2f,  0x1.e4e574p-2f,  0x1.ead2ecp-2f,  0x1.f0cb28p-2f,
    0x1.f6ce2ep-2f,  0x1.fcdc04p-2f,  0x1.017a5ap-1f,  0x1.048c1cp-1f,  0x1.07a34ep-1f,  0x1.0abff2p-1f,
    0x1.0de20cp-1f,  0x1.11099ep-1f,  0x1.1436acp-1f,  0x1.176936p-1f,  0x1.1aa14p-1f,   0x1.1ddecep-1f,
    0x1.2121e2p-1f,  0x1.246a7cp-1f,  0x1.27b8a2p-1f,  0x1.2b0c56p-1f,  0x1.2e659ap-1f,  0x1.31c472p-1f,
    0x1.3528dep-1f,  0x1.3892e2p-1f,  0x1.3c0282p-1f,  0x1.3f77bep-1f,  0x1.42f29cp-1f,  0x1.46731cp-1f,
    0x1.49f94p-1f,   0x1.4d850cp-1f,  0x1.511682p-1f,  0x1.54ada6p-1f,  0x1.584a7ap-1f,  0x1.5bedp-1f,
    0x1.5f953cp-1f,  0x1.63432ep-1f,  0x1.66f6d8p-1f,  0x1.6ab04p-1f,   0x1.6e6f66p-1f,  0x1.72344cp-1f,
    0x1.75fef8p-1f,  0x1.79cf6ap-1f,  0x1.7da5a4p-1f,  0x1.8181a8p-1f,  0x1.85637cp-1f,  0x1.894b2p-1f,
    0x1.8d3896p-1f,  0x1.912be2p-1f,  0x1.952504p-1f,  0x1.992402p-1f,  0x1.9d28dcp-1f,  0x1.a13396p-1f,
    0x1.a5443p-1f,   0x1.a95aaep-1f,  0x1.ad7714p-1f,  0x1.b1996p-1f,   0x1.b5c19ap-1f,  0x1.b9efcp-1f,
    0x1.be23d8p-1f,  0x1.c25ddcp-1f,  0x1.c69ddep-1f,  0x1.cae3d2p-1f,  0x1.cf2fc6p-1f,  0x1.d381acp-1f,
    0x1.d7d99ap-1f,  0x1.dc377ep-1f,  0x1.e09b7p-1f,   0x1.e5055ep-1f,  0x1.e9755cp-1f,  0x1.edeb5cp-1f,
    0x1.f26772p-1f,  0x1.f6e98cp-1f,  0x1.fb71cp-1f,   0x1p+0f,
};

}  // namespace

float relative_luminance(const RGB& rgb) {
  return 0.2126f * linear_srgb[rgb.r] + 0.7152f * linear_srgb[rgb.g] + 0.0722f * linear_srgb[rgb.b];
}

Contrast contrast_of(const RGB& rgb) {
  // (L1 + 0.05) / (L2 + 0.05) with both terms times 20, which leaves the
  // ratio as it is and the bounds exact: 0.05 has no binary form, so
  // 1.05f / 0.05f would give black on white as 20.999998.
  const float shifted = 20.0f * relative_luminance(rgb) + 1.0f;
  // Rounding can take white's own luminance a step past 1: the ratios are
  // kept within 1 to 21.
  const float white = std::clamp(21.0f / shifted, 1.0f, 21.0f);
  const float black = std::clamp(shifted, 1.0f, 21.0f);
  return Contrast{white, black, black >= white ? "#000000" : "#FFFFFF"};
}

}  // namespace hueloom
