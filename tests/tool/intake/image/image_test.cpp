/*
 * Checks that error text replaces control characters with question marks and drops the colon when
 * no detail is given, and that image byte counts are bounded.
 */
#include "main/intake/image/image.hpp"

#include <gtest/gtest.h>

using namespace hueloom;

TEST(Image, FormatErrorText) {
  EXPECT_EQ(format_error(ImageFormat::Png, "bad \x1b[31mthing\n").message,
            "Format error decoding Png: bad ?[31mthing?");
  EXPECT_EQ(format_error(ImageFormat::WebP, "").message, "Format error decoding WebP");
}

TEST(Image, SizeBound) {
  EXPECT_TRUE(checked_image_bytes(512, 512, PixelLayout::Rgba16).has_value());
  EXPECT_EQ(checked_image_bytes(60000, 60000, PixelLayout::Rgba8).error().message, "Image is too large");
  // The product needs about 67 bits, so 64-bit arithmetic would wrap.
  EXPECT_FALSE(checked_image_bytes(UINT32_MAX, UINT32_MAX, PixelLayout::Rgba16).has_value());
  EXPECT_EQ(*checked_image_bytes(0, 100, PixelLayout::Rgb8), 0u);
}
