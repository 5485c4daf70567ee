// What DS9 hands the tool (a 1-based centre, a circle region), the region
// file the tool hands back, and the figures' display options.
#include <gtest/gtest.h>

#include <cmath>

#include "cli/ds9_regions.h"
#include "cli/options.h"
#include "cli/usage_error.h"

namespace {

TEST(Ds9CircleOption, OneBasedCircleInImageCoordinates) {
  struct Case {
    const char* text;
    bool valid;
    double x, y, r;  // 0-based
  };
  const Case cases[] = {
      {"circle(449,433,150)", true, 448, 432, 150},
      {"image;circle(449.5, 433.25 ,150.7)", true, 448.5, 432.25, 150.7},
      {"  circle( 1 , 1 , 0.5 ) ", true, 0, 0, 0.5},
      {"circle(449,433,0)", false, 0, 0, 0},
      {"circle(449,433,-5)", false, 0, 0, 0},
      {"circle(449,433)", false, 0, 0, 0},
      {"circle(449,433,150", false, 0, 0, 0},
      {"circle(1,2,3)x", false, 0, 0, 0},
      {"box(449,433,10,10,0)", false, 0, 0, 0},
      {"fk5;circle(211.02,29.40,20\")", false, 0, 0, 0},  // sky coordinates: not taken
      {"circle(nan,2,3)", false, 0, 0, 0},
      {"circle(,2,3)", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      const CircleRegion circle = Ds9CircleOption("--region", c.text);
      ASSERT_TRUE(c.valid) << "accepted";
      EXPECT_DOUBLE_EQ(circle.x, c.x);
      EXPECT_DOUBLE_EQ(circle.y, c.y);
      EXPECT_DOUBLE_EQ(circle.radius, c.r);
    } catch (const UsageError& e) {
      EXPECT_FALSE(c.valid) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("--region: '", 0), 0u) << e.what();
    }
  }
}

TEST(Ds9CentreOption, OneBasedPixel) {
  EXPECT_EQ(Ds9CentreOption("--center-ds9", "449,433"), (std::pair{448.0, 432.0}));
  EXPECT_EQ(Ds9CentreOption("--center-ds9", "449.5, 1"), (std::pair{448.5, 0.0}));
  for (const char* bad : {"449", "449,433,1", "x,1", "", "1e999,1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Ds9CentreOption("--center-ds9", bad), UsageError);
  }
}

TEST(Ds9RegionFile, ModelCircleAndCentroidOneBased) {
  EXPECT_EQ(Ds9RegionFile(448, 432, 150, std::nullopt),
            "# Region file format: DS9 version 4.1\n"
            "global color=green\n"
            "image\n"
            "circle(449,433,150) # text={coma model R=150}\n");
  EXPECT_EQ(Ds9RegionFile(-1, 2147483647, 3, std::pair{448.25, 431.5}),
            "# Region file format: DS9 version 4.1\n"
            "global color=green\n"
            "image\n"
            "circle(0,2147483648,3) # text={coma model R=3}\n"
            "point(449.25,432.5) # point=x color=red text={centroid}\n");
}

TEST(ReadDisplayOptions, StretchRangeAndResidualLimit) {
  const DisplayStyle defaults = ReadDisplayOptions({});
  EXPECT_EQ(defaults.stretch, Stretch::kAsinh);
  EXPECT_FALSE(defaults.limits);
  EXPECT_EQ(defaults.percentile, 99.5);
  EXPECT_FALSE(defaults.residual_limit);

  const DisplayStyle set = ReadDisplayOptions({"log", "-5,1e3", std::nullopt, "25"});
  EXPECT_EQ(set.stretch, Stretch::kLog);
  EXPECT_EQ(set.limits, (std::pair{-5.0, 1000.0}));
  EXPECT_EQ(set.residual_limit, 25.0);
  EXPECT_EQ(ReadDisplayOptions({std::nullopt, std::nullopt, "98", std::nullopt}).percentile, 98);

  const DisplayOptionTexts refused[] = {
      {"gamma", std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "5,5", std::nullopt, std::nullopt},  // LO must be below HI
      {std::nullopt, "9,1", std::nullopt, std::nullopt},
      {std::nullopt, "1", std::nullopt, std::nullopt},
      {std::nullopt, "1,2", "99", std::nullopt},  // one range
      {std::nullopt, std::nullopt, "0", std::nullopt},
      {std::nullopt, std::nullopt, "100.5", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, "0"},
      {std::nullopt, std::nullopt, std::nullopt, "-3"},
  };
  for (const DisplayOptionTexts& texts : refused) {
    EXPECT_THROW(ReadDisplayOptions(texts), UsageError);
  }
}

}  // namespace
