// The palette of an image, one color a line, as `hueloom -q -x -r -s -l -d -n
// --seed SEED FILE` prints it:
//   palette FILE [SEED [COUNT]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include <hueloom/image_palette.hpp>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: palette FILE [SEED [COUNT]]   (hueloom %s)\n", hueloom::library_version());
    return 2;
  }
  hueloom::Options options;
  if (argc > 2) options.seed = std::strtoull(argv[2], nullptr, 10);
  if (argc > 3) options.count = std::atoi(argv[3]);
  try {
    const hueloom::ImagePalette palette = hueloom::palette_of_file(argv[1], options);
    for (const hueloom::PaletteColor& color : palette.colors) {
      std::printf("%s:%s:%s:%s:%s:%s\n", color.hex.c_str(), color.rgb_text.c_str(), color.hsl_text.c_str(),
                  color.lab_text.c_str(), hueloom::format_float(color.dominance * 100.0f).c_str(), color.name.c_str());
    }
  } catch (const hueloom::Error& error) {
    std::fprintf(stderr, "Problem creating palette: %s\n", error.what());
    return 1;
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
  return 0;
}
