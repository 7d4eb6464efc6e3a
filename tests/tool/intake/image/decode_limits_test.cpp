// The pixel bound, the charges against the memory budget, and the texts of
// intake's errors.
#include "main/intake/image/decode_limits.hpp"

#include <gtest/gtest.h>

#include "main/intake/decode/formats.hpp"
#include "whole_image.hpp"

using namespace hueloom;

TEST(IntakeError, FormatErrorText) {
  EXPECT_EQ(format_error(ImageFormat::Png, "bad \x1b[31mthing\n").message,
            "Format error decoding Png: bad ?[31mthing?");
  EXPECT_EQ(format_error(ImageFormat::WebP, "").message, "Format error decoding WebP");
}

TEST(DecodeLimits, PixelBound) {
  // The bound counts pixels, whatever their layout: 16383 x 16383 by
  // default, one row more is too many.
  const DecodeLimits limits;
  EXPECT_EQ(*limits.image_bytes(16383, 16383, PixelLayout::Rgba16), 16383ull * 16383 * 8);
  EXPECT_EQ(limits.image_bytes(16383, 16384, PixelLayout::Gray8).error().message, "Image is too large");
  EXPECT_EQ(limits.image_bytes(60000, 60000, PixelLayout::Rgba8).error().message, "Image is too large");
  EXPECT_FALSE(limits.image_bytes(UINT32_MAX, UINT32_MAX, PixelLayout::Rgba16).has_value());
  EXPECT_EQ(*limits.image_bytes(0, 100, PixelLayout::Rgb8), 0u);
  const DecodeLimits small{1000, 1000};
  EXPECT_TRUE(small.image_bytes(40, 25, PixelLayout::Rgba16).has_value());
  EXPECT_FALSE(small.image_bytes(40, 26, PixelLayout::Gray8).has_value());
  // A bound near 2^64 leaves the overflow of the bytes to be caught.
  const DecodeLimits unbounded{UINT64_MAX, 1000};
  EXPECT_FALSE(unbounded.image_bytes(UINT32_MAX, UINT32_MAX, PixelLayout::Rgba16).has_value());
}

TEST(DecodeLimits, ChargesAddUpAgainstTheBudget) {
  // Whatever a decoder holds is charged with what it held before: two
  // holds of 600 bytes pass a budget of 1000 one at a time, not together.
  hueloom::testing::WholeImageSink sink(DecodeLimits{1u << 20, 1000});
  ASSERT_TRUE(sink.start(10, 10, PixelLayout::Rgba8));
  EXPECT_TRUE(sink.charge(600));
  EXPECT_EQ(sink.charge(401).error().message, "Image is too large");
  EXPECT_TRUE(sink.charge(400));
  EXPECT_FALSE(sink.charge(1));

  // A held frame is charged with the library's bytes beside it.
  hueloom::testing::WholeImageSink held(DecodeLimits{1u << 20, 1000});
  ASSERT_TRUE(held.start(10, 10, PixelLayout::Rgba8));  // 400 bytes
  EXPECT_EQ(held.hold_image(601).error().message, "Image is too large");
  hueloom::testing::WholeImageSink fits(DecodeLimits{1u << 20, 1000});
  ASSERT_TRUE(fits.start(10, 10, PixelLayout::Rgba8));
  EXPECT_TRUE(fits.hold_image(600));
}

TEST(DecodeLimits, AllocatingTurnsBadAllocIntoInsufficientMemory) {
  const auto failed = allocating([]() -> int { throw std::bad_alloc(); });
  EXPECT_EQ(failed.error().message, "Insufficient memory");
  EXPECT_EQ(*allocating([] { return 7; }), 7);
}
