// The streaming resamplers against the definition of their filter: the
// whole image fed at once, as a decoder of a held frame hands it over.
#include "main/intake/resample/resample_8bit.hpp"
#include "main/intake/resample/resample_stream.hpp"
#include "main/intake/resample/resample_stream_wide.hpp"
#include "main/intake/resample/sampled_size.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace hueloom;

namespace {

const PixelLayout all_layouts[] = {PixelLayout::Gray8, PixelLayout::GrayAlpha8, PixelLayout::Rgb8,
                                   PixelLayout::Rgba8, PixelLayout::Gray16,     PixelLayout::GrayAlpha16,
                                   PixelLayout::Rgb16, PixelLayout::Rgba16};

DecodedImage random_image(std::uint32_t width, std::uint32_t height, PixelLayout layout, unsigned seed) {
  DecodedImage image = *allocate_image(DecodeLimits{}, width, height, layout);
  std::mt19937 generator(seed);
  for (auto& byte : image.data) byte = static_cast<std::uint8_t>(generator());
  return image;
}

/// `image` resampled to `size` by the streaming resampler of its sample
/// size, given every row at once.
Expected<DecodedImage, IntakeError> resample(const DecodedImage& image, ImageSize size) {
  if (sample_bytes(image.layout) == 1) {
    HUELOOM_TRY(narrow, StreamResampler::make(image.width, image.height, image.layout, size, DecodeLimits{}));
    narrow.add_rows(image.data.data(), image.height);
    return narrow.take().image;
  }
  HUELOOM_TRY(wide, WideStreamResampler::make(image.width, image.height, image.layout, size, DecodeLimits{}));
  wide.add_rows(image.data.data(), image.height);
  return wide.take().image;
}

/// Sample `s` (counting samples, not bytes) of `image`.
double sample(const DecodedImage& image, std::size_t s) {
  if (sample_bytes(image.layout) == 1) return image.data[s];
  std::uint16_t v;
  std::memcpy(&v, image.data.data() + 2 * s, 2);
  return v;
}

double kernel(double x) {
  const double a = std::fabs(x);
  if (a < 1) return (9 * a * a * a - 15 * x * x + 6) / 6;
  if (a < 2) return (-3 * a * a * a + 15 * x * x - 24 * a + 12) / 6;
  return 0;
}

/// Weight of every source sample for output `i` of an axis from `in` to
/// `out` samples, normalized over the whole axis.
std::vector<double> axis_weights(std::uint32_t in, std::uint32_t out, std::uint32_t i) {
  const double scale = double(in) / out;
  const double stretch = scale > 1 ? scale : 1;
  std::vector<double> w(in);
  double sum = 0;
  for (std::uint32_t j = 0; j < in; ++j) sum += w[j] = kernel((j + 0.5 - (i + 0.5) * scale) / stretch);
  for (double& v : w) v /= sum;
  return w;
}

/// The resampled image computed the slow way: every output sample as a
/// weighted sum over the whole source.
std::vector<double> reference(const DecodedImage& image, ImageSize size) {
  const std::size_t channels = static_cast<std::size_t>(channel_count(image.layout));
  const double max = sample_bytes(image.layout) == 1 ? 255 : 65535;
  std::vector<double> out;
  for (std::uint32_t y = 0; y < size.height; ++y) {
    const auto wy = axis_weights(image.height, size.height, y);
    for (std::uint32_t x = 0; x < size.width; ++x) {
      const auto wx = axis_weights(image.width, size.width, x);
      for (std::size_t c = 0; c < channels; ++c) {
        double v = 0;
        for (std::uint32_t sy = 0; sy < image.height; ++sy) {
          for (std::uint32_t sx = 0; sx < image.width; ++sx) {
            v += wy[sy] * wx[sx] * sample(image, (std::size_t(sy) * image.width + sx) * channels + c);
          }
        }
        out.push_back(std::round(std::clamp(v, 0.0, max)));
      }
    }
  }
  return out;
}

}  // namespace

TEST(SampledSize, LongerSideBecomes512) {
  struct Case {
    std::uint32_t width, height;
    ImageSize expected;
  };
  const Case cases[] = {
      {1024, 768, {512, 384}},
      {768, 1024, {384, 512}},
      {100, 100, {512, 512}},
      {1000, 3, {512, 1}},
      {3, 1000, {1, 512}},
      {512, 512, {512, 512}},
      {1, 1, {512, 512}},
      {1100, 2, {512, 0}},
      {1024, 2, {512, 1}},
      {0, 0, {0, 0}},
      {0, 7, {0, 512}},
      {7, 0, {512, 0}},
      // The products need 64 bits.
      {4294967295u, 4294967294u, {512, 511}},
      {4294967294u, 4294967295u, {511, 512}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sampled_size(c.width, c.height), c.expected) << c.width << "x" << c.height;
  }
}

TEST(Resample, SameSizeIsTheIdentity) {
  for (const PixelLayout layout : all_layouts) {
    const DecodedImage image = random_image(512, 512, layout, 1);
    const auto out = resample(image, {512, 512});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->layout, layout);
    EXPECT_EQ(out->data, image.data) << channel_count(layout) << " channels, " << sample_bytes(layout) << " bytes";
  }
  // One axis kept, the other resized: the kept axis is not blurred.
  const DecodedImage column = random_image(1, 40, PixelLayout::Gray8, 2);
  const auto wide = resample(column, {512, 40});
  ASSERT_TRUE(wide.has_value());
  for (std::size_t y = 0; y < 40; ++y) EXPECT_EQ(wide->data[y * 512 + 511], column.data[y]);
}

TEST(Resample, FlatStaysExactlyFlat) {
  struct Case {
    std::uint32_t width, height;
    ImageSize size;
  };
  const Case cases[] = {{20000, 40, {512, 1}}, {3, 2, {512, 341}}, {700, 600, {512, 438}}};
  const std::uint16_t values[] = {65535, 1, 40000, 65534};
  for (const Case& c : cases) {
    DecodedImage image = *allocate_image(DecodeLimits{}, c.width, c.height, PixelLayout::Rgba16);
    for (std::size_t s = 0; s < image.data.size() / 2; ++s) std::memcpy(&image.data[2 * s], &values[s % 4], 2);
    const auto out = resample(image, c.size);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->data.size(), std::size_t(c.size.width) * c.size.height * 8);
    for (std::size_t s = 0; s < out->data.size() / 2; ++s) {
      ASSERT_EQ(sample(*out, s), values[s % 4]) << c.width << "x" << c.height << " sample " << s;
    }
  }
}

TEST(Resample, MatchesTheFilterDefinition) {
  struct Case {
    std::uint32_t width, height;
    PixelLayout layout;
    ImageSize size;
  };
  const Case cases[] = {
      {37, 23, PixelLayout::Rgb8, {10, 7}},   // shrinking: widened kernel
      {37, 23, PixelLayout::Rgb8, {80, 50}},  // enlarging
      {13, 9, PixelLayout::Gray16, {29, 4}},  // one axis each way
      {5, 1, PixelLayout::GrayAlpha8, {512, 102}},
      {900, 70, PixelLayout::Rgba8, {40, 9}},  // many taps on the vectorized 8-bit path
  };
  for (const Case& c : cases) {
    const DecodedImage image = random_image(c.width, c.height, c.layout, 3);
    const auto out = resample(image, c.size);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->width, c.size.width);
    EXPECT_EQ(out->height, c.size.height);
    EXPECT_EQ(out->layout, c.layout);
    const std::vector<double> expected = reference(image, c.size);
    ASSERT_EQ(out->data.size(), expected.size() * std::size_t(sample_bytes(c.layout)));
    int off = 0;
    for (std::size_t s = 0; s < expected.size(); ++s) {
      // The two-pass result rounds its intermediate to float, so a value
      // next to a half may round the other way.
      ASSERT_NEAR(sample(*out, s), expected[s], 1.0) << c.width << "x" << c.height << " sample " << s;
      off += sample(*out, s) != expected[s];
    }
    EXPECT_LE(off, 2) << c.width << "x" << c.height;
  }
}

TEST(Resample, VerticalPassIsTheSameOnEveryInstructionSet) {
  std::mt19937 generator(5);
  std::vector<std::vector<std::uint8_t>> rows(37, std::vector<std::uint8_t>(1003));
  std::vector<const std::uint8_t*> pointers;
  for (auto& row : rows) {
    for (auto& byte : row) byte = static_cast<std::uint8_t>(generator());
    pointers.push_back(row.data());
  }
  std::vector<float> weights;
  for (std::size_t t = 0; t < rows.size(); ++t)
    weights.push_back(std::uniform_real_distribution<float>(-0.2f, 0.6f)(generator));
  std::vector<float> scalar(1003);
  vertical_taps(pointers.data(), weights.data(), 37, 1003, scalar.data(), true, Isa::Scalar);
  // Each instruction set, whole and with the taps split over two calls at
  // `split`, as rows arrive in batches.
  const std::pair<Isa, std::uint32_t> cases[] = {
      {Isa::Scalar, 10}, {Isa::Portable, 12}, {Isa::Sse2, 10}, {Isa::Avx2, 9}, {Isa::Avx512, 11}};
  for (const auto& [isa, split] : cases) {
    if (!hueloom::cpu_runs(isa)) continue;
    std::vector<float> whole(1003), two_calls(1003);
    vertical_taps(pointers.data(), weights.data(), 37, 1003, whole.data(), true, isa);
    vertical_taps(pointers.data(), weights.data(), split, 1003, two_calls.data(), true, isa);
    vertical_taps(pointers.data() + split, weights.data() + split, 37 - split, 1003, two_calls.data(), false, isa);
    EXPECT_EQ(0, std::memcmp(scalar.data(), whole.data(), scalar.size() * sizeof(float))) << static_cast<int>(isa);
    EXPECT_EQ(0, std::memcmp(scalar.data(), two_calls.data(), scalar.size() * sizeof(float))) << static_cast<int>(isa);
  }
}

namespace {

TEST(Resample, HorizontalPassAddsEachPixelsTapsInOrder) {
  // Against the plain loop: each output sample is w[0]·s[0] + w[1]·s[1] + ...
  // added left to right in single precision, clamped to 0..255 and rounded
  // half up; downscaling and upscaling filters, 1 to 4 channels.
  std::mt19937 generator(8);
  for (const auto& [in, out] : {std::pair{4272u, 512u}, std::pair{32u, 512u}, std::pair{513u, 512u}}) {
    const FloatFilter filter = float_filter(in, out);
    for (std::size_t channels = 1; channels <= 4; ++channels) {
      // A pixel's four lanes are read whatever the channel count.
      std::vector<float> line(in * channels + 4);
      for (float& v : line) v = std::uniform_real_distribution<float>(-40.0f, 300.0f)(generator);
      // The portable code and, on x86-64, the vectors.
      for (Isa isa : {Isa::Scalar, hueloom::best_isa()}) {
        std::vector<std::uint8_t> fast(out * channels);
        horizontal_row(line.data(), channels, filter, fast.data(), isa);
        for (std::size_t x = 0; x < out; ++x) {
          for (std::size_t c = 0; c < channels; ++c) {
            const float* w = filter.weights.data() + filter.offset[x];
            const float* p = line.data() + filter.first[x] * channels + c;
            float sum = p[0] * w[0];
            for (std::uint32_t t = 1; t < filter.count[x]; ++t) sum = sum + p[t * channels] * w[t];
            const float clamped = std::min(std::max(sum, 0.0f), 255.0f);
            ASSERT_EQ(fast[x * channels + c], static_cast<std::uint8_t>(static_cast<int>(clamped + 0.5f)))
                << in << " to " << out << " channels " << channels << " x " << x << " c " << c << " isa "
                << static_cast<int>(isa);
          }
        }
      }
    }
  }
}

TEST(Resample, AtTheSameSizeEverySampleStaysAsItIs) {
  // Intake hands over such images without resampling them.
  for (PixelLayout layout : all_layouts) {
    for (const ImageSize size : {ImageSize{512, 300}, ImageSize{7, 512}, ImageSize{512, 512}}) {
      const DecodedImage image = random_image(size.width, size.height, layout, 31);
      const auto same = resample(image, size);
      ASSERT_TRUE(same);
      EXPECT_EQ(same->data, image.data) << static_cast<int>(layout) << " " << size.width << "x" << size.height;
    }
  }
}

}  // namespace
