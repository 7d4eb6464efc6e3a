// Benchmarks of the palette engine on a deterministic photo-like image.
#include <benchmark/benchmark.h>

#include <vector>

#include <memory>
#include <random>

#include "fixed_draws.hpp"
#include "hueloom/color.hpp"
#include "hueloom/palette.hpp"
#include "lib/clustering.hpp"
#include "reference_engine.hpp"

namespace {

using hueloom::reference::fixed_draws;

using hueloom::LAB;
using hueloom::RGB;

// Smooth gradients with texture, as a photograph has.
std::vector<RGB> synthetic_photo(int width, int height) {
  std::vector<RGB> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height);
  // The seed is a constant, so equal sizes give equal pixels on every run and timings stay
  // comparable.
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Unsigned arithmetic wraps modulo 2^32, as this generator needs. The next line uses the
      // upper half because the low bits of such a sequence repeat after short periods.
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 16) % 24);
      const int sky = y < height / 2 ? 1 : 0;
      // At 512 x 384 the modulo changes nothing: red peaks at 511 * 180 / 512 = 179, plus 23 of
      // noise and 40 of sky, 242.
      pixels.push_back(RGB{static_cast<std::uint8_t>((x * 180 / width + n + sky * 40) % 256),
                           static_cast<std::uint8_t>((y * 200 / height + n / 2) % 256),
                           static_cast<std::uint8_t>((sky * 150 + (x + y) * 90 / (width + height) + n) % 256)});
    }
  }
  return pixels;
}

std::vector<LAB> to_lab(const std::vector<RGB>& rgb) {
  std::vector<LAB> lab;
  lab.reserve(rgb.size());
  for (RGB c : rgb) lab.push_back(LAB::from_rgb(c));
  return lab;
}

void BM_engine(benchmark::State& state) {
  const std::vector<LAB> pixels = to_lab(synthetic_photo(512, 384));
  const auto k = static_cast<std::uint8_t>(state.range(0));
  int iterations = 0;
  // The count is read after the loop, so the counter shows the last run's value.
  for (auto _ : state) iterations = hueloom::detail::cluster(pixels, k, fixed_draws()).iterations;
  state.counters["kmeans_iterations"] = iterations;
}
// Wall time, because the CPU time used by default covers just the main thread and would miss work
// done on others.
BENCHMARK(BM_engine)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_reference_engine(benchmark::State& state) {
  const std::vector<LAB> pixels = to_lab(synthetic_photo(512, 384));
  const auto k = static_cast<std::uint8_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(hueloom::reference::reference_cluster(pixels, k, fixed_draws()));
}
BENCHMARK(BM_reference_engine)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_hueloom_pixels(benchmark::State& state) {
  const std::vector<LAB> pixels = to_lab(synthetic_photo(512, 384));
  const auto k = static_cast<std::uint8_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(hueloom::hueloom_pixels(pixels, k));
}
BENCHMARK(BM_hueloom_pixels)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_from_rgb_262144(benchmark::State& state) {
  const std::vector<RGB> pixels = synthetic_photo(512, 512);
  // Each round also allocates and frees the result vector, so that cost is part of the figure.
  for (auto _ : state) benchmark::DoNotOptimize(to_lab(pixels));
}
BENCHMARK(BM_from_rgb_262144)->Unit(benchmark::kMillisecond);

void BM_nearest_5(benchmark::State& state) {
  const std::vector<LAB> pixels = to_lab(synthetic_photo(512, 384));
  // Pixels 0 to 4 of the top row serve as centroids. Their gradients barely differ, so mostly
  // noise separates them.
  const std::vector<LAB> centroids(pixels.begin(), pixels.begin() + 5);
  for (auto _ : state) {
    for (const LAB& p : pixels) benchmark::DoNotOptimize(p.nearest(centroids));
  }
  // 196,608 pixels per round, reported as pixels per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pixels.size()));
}
BENCHMARK(BM_nearest_5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
