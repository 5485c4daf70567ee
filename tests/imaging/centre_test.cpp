// The one rule that puts a centre on a pixel: halves go up, at negative
// coordinates too, and nothing beyond the 32-bit coordinates is a pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/centre.h"

namespace {

TEST(NearestPixel, HalvesGoUpOnBothSidesOfZero) {
  const struct {
    double x, y;
    std::int32_t px, py;
  } cases[] = {
      {448, 432, 448, 432},
      {448.3, 431.7, 448, 432},
      {0.5, 1.5, 1, 2},
      {-0.5, -1.5, 0, -1},
      {-0.51, -0.49, -1, 0},
      {2147483646.5, 0, 2147483647, 0},
      {-2147483648.5, 0, -2147483648, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const auto pixel = NearestPixel(c.x, c.y);
    ASSERT_TRUE(pixel.has_value());
    EXPECT_EQ(pixel->x, c.px);
    EXPECT_EQ(pixel->y, c.py);
  }
}

TEST(NearestPixel, NoPixelBeyondThe32BitCoordinatesOrForNonNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x, y;
  } cases[] = {{2147483647.5, 0}, {0, -2147483649.0}, {3e9, 1}, {nan, 0}, {0, inf}, {-inf, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_FALSE(NearestPixel(c.x, c.y).has_value());
  }
}

}  // namespace
