// What the decoder child process adds to an input: the same small HEIF,
// AVIF, JPEG XL and SVG fixtures decoded in process and in a child (spawn,
// the library's load, the limits and filters, the pipe). The difference of
// the two is the child's start-up cost per input (target: under 10 ms).
//
//   bash scripts/bench.sh child
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "main/intake/sandbox/decoder_child.hpp"
#include "main/intake/sandbox/decoder_process.hpp"

namespace {

struct Fixture {
  const char* file;
  hueloom::ImageFormat format;
};
constexpr Fixture fixtures[] = {
    {"heif/tiles_lossless.heic", hueloom::ImageFormat::Heif},
    {"avif/tiles_lossless.avif", hueloom::ImageFormat::Avif},
    {"jxl/tiles_lossless.jxl", hueloom::ImageFormat::Jxl},
    {"svg/halves.svg", hueloom::ImageFormat::Svg},
};

std::vector<std::uint8_t> fixture_bytes(const Fixture& fixture) {
  std::ifstream in(std::string(HUELOOM_TEST_DATA_DIR) + "/" + fixture.file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_in_process(benchmark::State& state) {
  const Fixture& fixture = fixtures[state.range(0)];
  const std::vector<std::uint8_t> bytes = fixture_bytes(fixture);
  state.SetLabel(fixture.file);
  for (auto _ : state) {
    hueloom::ResamplingSink sink;
    const auto result = hueloom::decode_sampled(bytes, fixture.format, sink);
    if (!result) state.SkipWithError(result.error().message.c_str());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_in_process)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_in_child(benchmark::State& state) {
  const Fixture& fixture = fixtures[state.range(0)];
  const std::vector<std::uint8_t> bytes = fixture_bytes(fixture);
  state.SetLabel(fixture.file);
  for (auto _ : state) {
    const auto result = hueloom::decode_in_child(bytes, fixture.format, hueloom::DecodeLimits{}, false);
    if (!result) state.SkipWithError(result.error().message.c_str());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_in_child)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
