// The profile plot: where its 1/rho line is drawn, and that rings a log
// axis cannot show leave a whole plot.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <limits>
#include <optional>

#include "report/profile_plot.h"

namespace {

// rings[r - 1] = value(r) for r = 1 .. radius, each with members.
template <class Value>
std::vector<ProfileRing> Profile(std::int32_t radius, Value value) {
  std::vector<ProfileRing> rings;
  for (std::int32_t r = 1; r <= radius; ++r) rings.push_back({static_cast<float>(value(r)), 8 * r});
  return rings;
}

// A sky-subtracted 1/rho coma to ring 100, then noise about 0.
std::vector<ProfileRing> SubtractedComa() {
  return Profile(200, [](std::int32_t r) { return r <= 100 ? 1000.0 / r : (r % 2 ? 0.4 : -0.4); });
}

TEST(ComaReferenceLine, RunsThroughTheComaNotTheSky) {
  struct Case {
    const char* name;
    std::vector<ProfileRing> rings;
    std::optional<std::pair<double, double>> range;  // from, to
    std::int32_t anchor;                             // the ring it passes through
  };
  std::vector<ProfileRing> empty_ring = SubtractedComa();
  empty_ring[4] = {0, 0};
  std::vector<ProfileRing> negative_ring = SubtractedComa();
  negative_ring[29].median = -1;
  const Case cases[] = {
      {"sky_subtracted", SubtractedComa(), std::pair{2.0, 100.0}, 14},
      // On a sky of 500 the coma is lost where it falls below half of it:
      // 4000 / r < 292 beyond ring 13 (the outer rings stand near 528).
      {"on_the_sky", Profile(150, [](std::int32_t r) { return 500 + 4000.0 / r; }),
       std::pair{2.0, 13.0}, 5},
      {"flat", Profile(100, [](std::int32_t) { return 5.0; }), std::nullopt, 0},
      {"coma_of_three_rings", Profile(100, [](std::int32_t r) { return r <= 3 ? 1000.0 : 0.0; }),
       std::nullopt, 0},
      // A ring without members measures nothing and does not end the coma;
      // a median at or below 0 does.
      {"empty_ring", empty_ring, std::pair{2.0, 100.0}, 14},
      {"negative_ring", negative_ring, std::pair{2.0, 29.0}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto line = ComaReferenceLine(c.rings);
    ASSERT_EQ(line.has_value(), c.range.has_value());
    if (!line) continue;
    EXPECT_EQ(line->slope, -1);
    EXPECT_EQ(line->from, c.range->first);
    EXPECT_EQ(line->to, c.range->second);
    const double at_anchor = line->amplitude / c.anchor;
    EXPECT_DOUBLE_EQ(at_anchor, c.rings[static_cast<std::size_t>(c.anchor - 1)].median);
  }
}

// Rings a log axis cannot show (no members, a median at or below 0, or not
// finite) are left out, whatever the mix; the plot is drawn whole.
TEST(EncodeProfilePlot, LeavesOutRingsALogAxisCannotShow) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<ProfileRing> rings;
    std::vector<double> errors;
    double arcsec_per_pixel;
  };
  const Case cases[] = {
      {"none", {}, {}, 0},
      {"all_non_positive", Profile(50, [](std::int32_t r) { return -r; }), {}, 2.75},
      {"infinite_and_nan", {{inf, 3}, {nan, 3}, {5, 3}, {-inf, 3}, {2, 3}}, {}, 0},
      {"empty_rings", {{0, 0}, {0, 0}}, {}, 1},
      {"errors_below_zero", SubtractedComa(), std::vector<double>(200, 2.0), 5.5},
      {"one_ring", {{7, 1}}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfilePlot plot;
    plot.title = "profile";
    plot.unit = "DN";
    plot.errors = c.errors;
    plot.arcsec_per_pixel = c.arcsec_per_pixel;
    const std::vector<unsigned char> bytes = EncodeProfilePlot(c.rings, plot);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    EXPECT_EQ(image.width, 820u);
    EXPECT_EQ(image.height, 580u);
    png_image_free(&image);
  }
}

}  // namespace
