// Prints the palette of each image named on the command line, made by the
// tool's own steps (sampled load, pixel conversion, clustering, ordering)
// with fixed random draws, as the quiet lines with every field. The output
// depends on nothing but the images, so that builds for different CPUs can
// be compared byte for byte (scripts/cross-test.sh).
//
//   hueloom_fixture_palettes IMAGE...
#include <cstdio>
#include <string>
#include <vector>

#include "fixed_draws.hpp"
#include "lib/clustering.hpp"
#include "main/intake/intake_steps.hpp"
#include "main/report/report.hpp"

namespace {

constexpr std::uint8_t palette_size = 5;

/// The quiet lines of the palette of `path`, or its intake error.
std::string palette_text(const char* path) {
  auto sampled = hueloom::load_sampled_image(path);
  if (!sampled) return "error: " + sampled.error().message + "\n";
  const std::vector<hueloom::LAB> pixels = std::move(sampled->pixels);
  auto clustering = hueloom::detail::cluster(pixels, palette_size, hueloom::reference::fixed_draws());
  hueloom::sort_by_dominance(clustering.palette);
  hueloom::RunOptions options;
  options.hex = options.rgb = options.hsl = options.lab = options.dominance = options.name = true;
  return "iterations " + std::to_string(clustering.iterations) + "\n" +
         hueloom::render_palette_lines(hueloom::palette_colors(clustering.palette), options);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::printf("== %s\n%s", argv[i], palette_text(argv[i]).c_str());
  }
  return 0;
}
