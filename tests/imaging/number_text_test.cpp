// The one parser and formatter of each kind of number: whole texts only, and
// texts that read back as the same value.
#include <gtest/gtest.h>

#include <string>

#include "imaging/number_text.h"

namespace {

// Only a whole finite decimal parses; a sign, a leading point and an exponent are allowed. Empty
// text, a doubled sign, a comma, hex, inf, nan, an overflowing 1e400 and a trailing space all
// fail.
TEST(ParseReal, TakesWholeFiniteDecimalsOnly) {
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {{"448.3", true, 448.3}, {"+2", true, 2},   {"-1e3", true, -1000}, {".5", true, 0.5},
               {"", false, 0},         {"+-1", false, 0}, {"1,2", false, 0},     {"0x10", false, 0},
               {"inf", false, 0},      {"nan", false, 0}, {"1e400", false, 0},   {"2 ", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = ParseReal(c.text);
    ASSERT_EQ(value.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*value, c.value);
    }
  }
  // Needs exactly the given count of comma-separated reals, so too few fails and so does a
  // trailing comma.
  EXPECT_EQ(ParseReals("5,1,1", 3), (std::vector<double>{5, 1, 1}));
  EXPECT_FALSE(ParseReals("5,1", 3).has_value());
  EXPECT_FALSE(ParseReals("5,1,1,", 3).has_value());
}

TEST(NumberText, FormatsReadBackAndName) {
  EXPECT_EQ(FloatText(6123.75781f), "6123.75781");
  EXPECT_EQ(ParseFiniteFloat(FloatText(0.1f)), 0.1f);
  EXPECT_EQ(RealText(0.1), "0.1");
  EXPECT_EQ(RealText(448.3), "448.3");
  EXPECT_EQ(FixedText(343.98, 3), "343.980");
  // The bracketed form adds 1 to each coordinate, so 448,432 becomes 449,433. At 2147483647 it
  // shows 2147483648 rather than wrapping.
  EXPECT_EQ(PixelText(448, 432), "448,432 (DS9 449,433)");
  EXPECT_EQ(PixelText(2147483647, -1), "2147483647,-1 (DS9 2147483648,0)");
  EXPECT_EQ(PositionText(258.925, -0.5), "258.925,-0.500 (DS9 259.925,0.500)");
}

}  // namespace
