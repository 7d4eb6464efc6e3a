// The resampling sink, as the decoders feed it, on a camera-sized photo
// down to the sampling size and a small icon up to it, beside
// stb_image_resize's Catmull-Rom filter on the same data.
#include <benchmark/benchmark.h>

#include <stb_image_resize.h>

#include "main/intake/resample/resampling_sink.hpp"

namespace {

hueloom::DecodedImage test_image(std::uint32_t width, std::uint32_t height) {
  hueloom::DecodedImage image =
      *hueloom::allocate_image(hueloom::DecodeLimits{}, width, height, hueloom::PixelLayout::Rgb8);
  for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = static_cast<std::uint8_t>(i * 7);
  return image;
}

// The rows go through the sink's ring, batch by batch, as a streaming
// decoder puts them, and are resampled and converted to Lab on its thread.
void BM_resampling_sink(benchmark::State& state) {
  const auto image = test_image(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  for (auto _ : state) {
    hueloom::ResamplingSink sink;
    if (!sink.start(image.width, image.height, image.layout)) state.SkipWithError("refused");
    sink.put_rows(image);
    benchmark::DoNotOptimize(sink.finish());
  }
}
BENCHMARK(BM_resampling_sink)
    ->Args({4272, 2848})
    ->Args({4000, 3000})
    ->Args({32, 32})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_stb_image_resize(benchmark::State& state) {
  const auto image = test_image(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  const hueloom::ImageSize size = hueloom::sampled_size(image.width, image.height);
  std::vector<unsigned char> out(std::size_t(size.width) * size.height * 3);
  const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  const int ow = static_cast<int>(size.width), oh = static_cast<int>(size.height);
  for (auto _ : state) {
    stbir_resize(image.data.data(), w, h, 0, out.data(), ow, oh, 0, STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0,
                 STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM, STBIR_FILTER_CATMULLROM,
                 STBIR_COLORSPACE_LINEAR, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_stb_image_resize)
    ->Args({4272, 2848})
    ->Args({4000, 3000})
    ->Args({32, 32})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
