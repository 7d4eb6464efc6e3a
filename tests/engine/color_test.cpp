/*
 * Checks that converting black from RGB gives exact LAB zeros.
 */
#include "hueloom/color.hpp"

#include <gtest/gtest.h>

using hueloom::LAB;
using hueloom::RGB;

TEST(ColorModel, BlackIsZero) {
  EXPECT_EQ(LAB::from_rgb(RGB{0, 0, 0}), (LAB{0, 0, 0}));
}
