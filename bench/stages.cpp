// Times each stage of making a palette of one image, for bench/compare:
// "decode+resample" as the tool does it (the decoder streaming its rows
// into the resampling sink, which resamples them on a second thread), the
// Lab conversion within it ("lab", converted row by row as the resampled
// rows are finished), then the engine (seeding and iterations) and the
// reference engine on the same pixels and draws, and what --background auto
// adds ("background": finding the border's color and the flood fill).
//
//   hueloom_stages IMAGE [--dump-lab FILE]
//   hueloom_stages IMAGE --engine-runs N
//
// Prints one JSON object of milliseconds. --dump-lab writes the 512-px Lab
// pixels as raw 32-bit floats, for peers that cluster the same pixels.
// --engine-runs times the engine alone N times per count and prints the
// medians (no reference engine).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fixed_draws.hpp"
#include "lib/clustering.hpp"
#include "main/intake/intake_steps.hpp"
#include "reference_engine.hpp"

namespace {

using hueloom::reference::fixed_draws;

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int time_engine(const std::vector<hueloom::LAB>& pixels, int runs) {
  const char* separator = "{";
  for (std::uint8_t k : {5, 10}) {
    std::vector<double> seeding, iterations, total;
    for (int run = 0; run < std::max(runs, 1); ++run) {
      const Clock::time_point e0 = Clock::now();
      const auto fast = hueloom::detail::cluster(pixels, k, fixed_draws());
      total.push_back(ms(Clock::now() - e0));
      seeding.push_back(ms(fast.seeding_time));
      iterations.push_back(ms(fast.iteration_time));
    }
    std::printf("%s\"seeding k=%d\": %.3f, \"iterations k=%d\": %.3f, \"engine k=%d\": %.3f", separator, k,
                median(seeding), k, median(iterations), k, median(total));
    separator = ", ";
  }
  std::printf("}\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool engine_runs = argc == 4 && std::string(argv[2]) == "--engine-runs";
  if (argc != 2 && !(argc == 4 && (engine_runs || std::string(argv[2]) == "--dump-lab"))) {
    std::fprintf(stderr, "usage: hueloom_stages IMAGE [--dump-lab FILE | --engine-runs N]\n");
    return 2;
  }
  const Clock::time_point s0 = Clock::now();
  const auto streamed = hueloom::load_sampled_image(argv[1]);
  const Clock::time_point s1 = Clock::now();
  if (!streamed) {
    std::fprintf(stderr, "%s\n", streamed.error().message.c_str());
    return 1;
  }
  const std::vector<hueloom::LAB>& pixels = streamed->pixels;

  if (engine_runs) return time_engine(pixels, std::stoi(argv[3]));
  if (argc == 4) {
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(pixels.data()),
              static_cast<std::streamsize>(pixels.size() * sizeof(hueloom::LAB)));
  }

  std::printf("{\"decode+resample\": %.3f, \"lab\": %.3f", ms(s1 - s0), ms(streamed->conversion_time));
  {
    hueloom::PaletteControls background;
    background.background = 10.0f;
    std::vector<hueloom::LAB> kept = pixels;
    std::vector<std::uint32_t> origin;
    const Clock::time_point b0 = Clock::now();
    const auto error = hueloom::select_pixels(streamed->image, 0, background, kept, origin);
    std::printf(", \"background\": %.3f, \"background share\": %.4f", ms(Clock::now() - b0),
                error ? 1.0 : 1.0 - static_cast<double>(kept.size()) / static_cast<double>(pixels.size()));
  }
  for (std::uint8_t k : {5, 10}) {
    const Clock::time_point e0 = Clock::now();
    const auto fast = hueloom::detail::cluster(pixels, k, fixed_draws());
    const Clock::time_point e1 = Clock::now();
    const auto plain = hueloom::reference::reference_cluster(pixels, k, fixed_draws());
    const Clock::time_point e2 = Clock::now();
    if (fast.palette != plain.palette) {
      std::fprintf(stderr, "engine and reference engine disagree at k = %d\n", k);
      return 1;
    }
    std::printf(
        ", \"seeding k=%d\": %.3f, \"iterations k=%d\": %.3f, \"engine k=%d\": %.3f"
        ", \"reference engine k=%d\": %.3f, \"kmeans iterations k=%d\": %d",
        k, ms(fast.seeding_time), k, ms(fast.iteration_time), k, ms(e1 - e0), k, ms(e2 - e1), k, fast.iterations);
  }
  std::printf("}\n");
  return 0;
}
