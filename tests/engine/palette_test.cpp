#include "hueloom/palette.hpp"

#include <gtest/gtest.h>

TEST(Palette, SingleColor) {
  std::vector<hueloom::LAB> pixels(10, hueloom::LAB{50, 1, 2});
  auto palette = hueloom::hueloom_pixels(pixels, 3);
  ASSERT_EQ(palette.size(), 1u);
}
