#include <lcms2.h>
int main(void) {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE p3 = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(NULL, 4, srgb);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &p3, curves);
  cmsMLU* text = cmsMLUalloc(NULL, 1);
  cmsMLUsetASCII(text, "en", "US", "Display P3");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  return cmsSaveProfileToFile(profile, "DisplayP3.icc") ? 0 : 1;
}
