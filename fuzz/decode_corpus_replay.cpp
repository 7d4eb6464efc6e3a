// Replays image files as they are, the format taken from each file name's
// extension as for a file input: every file below each directory named on
// the command line whose extension names a format goes through
// decode_to_pixels at the sampling size itself, within the tool's own
// limits. For the sample-image corpus, whose files are the images as they
// are.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "decode_pipeline.hpp"
#include "main/intake/decode/formats.hpp"
#include "main/intake/resample/sampled_size.hpp"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(argv[i], ec)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const auto format = hueloom::format_from_path(file.string());
      if (!format) continue;
      std::fprintf(stderr, "%s\n", file.c_str());
      std::ifstream in(file, std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      hueloom::fuzz::decode_to_pixels(bytes, *format, hueloom::DecodeLimits{}, hueloom::sample_side);
      ++count;
    }
  }
  std::fprintf(stderr, "replayed %zu images\n", count);
  return count == 0 ? 1 : 0;
}
