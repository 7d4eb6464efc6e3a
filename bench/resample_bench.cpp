#include <benchmark/benchmark.h>

#include "main/resample.hpp"

// A camera-sized photo down to the sampling size, and a small icon up to it.
static void BM_resample(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  hueloom::DecodedImage image = *hueloom::allocate_image(width, height, hueloom::PixelLayout::Rgb8);
  for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = static_cast<std::uint8_t>(i * 7);
  const hueloom::ImageSize size = hueloom::sampled_size(width, height);
  for (auto _ : state) benchmark::DoNotOptimize(hueloom::resample(image, size));
}
BENCHMARK(BM_resample)->Args({4000, 3000})->Args({32, 32})->Unit(benchmark::kMillisecond);
