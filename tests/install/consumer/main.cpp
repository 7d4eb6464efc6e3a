// Uses the installed engine the way a program of its own would: converts a
// color and clusters a small pixel list. Exits 0 when the results are right.
#include <cstdio>
#include <string>
#include <vector>

#include <hueloom/color.hpp>
#include <hueloom/palette.hpp>

int main() {
  const hueloom::LAB orange = hueloom::LAB::from_rgb(hueloom::RGB{200, 100, 50});
  const std::string text = to_string(orange);
  if (text != "lab(57.698143, 46.391605, 54.31472)") {
    std::fprintf(stderr, "from_rgb gave %s\n", text.c_str());
    return 1;
  }

  // Three orange pixels and one black: two colors, shares 3/4 and 1/4.
  const hueloom::LAB black = hueloom::LAB::from_rgb(hueloom::RGB{0, 0, 0});
  const std::vector<hueloom::LAB> pixels{orange, black, orange, orange};
  const std::vector<hueloom::PaletteEntry> palette = hueloom::hueloom_pixels(pixels, 2);
  float orange_share = 0;
  float black_share = 0;
  for (const hueloom::PaletteEntry& entry : palette) {
    if (entry.centroid == orange) orange_share = entry.dominance;
    if (entry.centroid == black) black_share = entry.dominance;
  }
  if (palette.size() != 2 || orange_share != 0.75f || black_share != 0.25f) {
    std::fprintf(stderr, "hueloom_pixels gave %zu entries, shares %g and %g\n", palette.size(),
                 static_cast<double>(orange_share), static_cast<double>(black_share));
    return 1;
  }
  std::puts("ok");
  return 0;
}
