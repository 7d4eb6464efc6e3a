#include <benchmark/benchmark.h>

#include "hueloom/color.hpp"

static void BM_from_rgb(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(hueloom::LAB::from_rgb(hueloom::RGB{10, 20, 30}));
}
BENCHMARK(BM_from_rgb);
BENCHMARK_MAIN();
