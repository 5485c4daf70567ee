// The residual and ratio against the disc rule taken pixel by pixel (the
// square root of each pixel's squared distance rounded to float, below R):
// whole frames, bands of rows, and the model's own buffer as the output.
#include "imaging/disc_residuals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

bool InsideByDistance(std::int64_t dx, std::int64_t dy, std::int32_t radius) {
  if (radius <= 0) return false;
  const double d2 = static_cast<double>(dx * dx + dy * dy);
  return static_cast<float>(std::sqrt(d2)) < static_cast<float>(radius);
}

struct Frame {
  std::vector<float> source, model;
};

Frame MakeFrame(const DiscGeometry& g) {
  Frame f;
  const std::size_t n = static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height);
  for (std::size_t i = 0; i < n; ++i) {
    f.source.push_back(static_cast<float>(i % 97) - 20.0f);
    f.model.push_back(static_cast<float>(i % 13));  // zeros too: the ratio's NaN
  }
  return f;
}

std::vector<float> Expected(const Frame& f, const DiscGeometry& g, bool ratio) {
  std::vector<float> out;
  for (std::int64_t y = 0; y < g.height; ++y) {
    for (std::int64_t x = 0; x < g.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * g.width + x);
      const bool centre = x == g.cx && y == g.cy;
      const bool inside =
          centre ? !g.blank_centre && g.radius > 0 : InsideByDistance(x - g.cx, y - g.cy, g.radius);
      const float s = f.source[i];
      const float m = f.model[i];
      float v = std::numeric_limits<float>::quiet_NaN();
      if (inside) v = ratio ? (m == 0.0f ? v : s / m) : s - m;
      out.push_back(v);
    }
  }
  return out;
}

void ExpectSameBits(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
        << "sample " << i;
  }
}

TEST(DiscResiduals, EveryPixelAsTheDistanceRuleDecides) {
  // Centres inside, on an edge and outside; discs inside the frame, cut by
  // it, larger than it and missing it; radius 0; the centre given or blank;
  // R = 4100, where the rim lies below R^2 - 1.
  const DiscGeometry cases[] = {{40, 30, 20, 15, 9, true},    {40, 30, 20, 15, 9, false},
                                {40, 30, 0, 0, 12, true},     {40, 30, -5, 10, 8, true},
                                {40, 30, 39, 29, 100, false}, {40, 30, 20, 15, 0, false},
                                {40, 30, -50, -50, 20, true}, {17, 5, 8, 2, 3, true},
                                {1, 1, 0, 0, 1, false},       {30, 20, 4115, 10, 4100, true}};
  for (const DiscGeometry& g : cases) {
    SCOPED_TRACE(testing::Message() << g.width << "x" << g.height << " centre " << g.cx << ","
                                    << g.cy << " R " << g.radius << " blank " << g.blank_centre);
    const Frame f = MakeFrame(g);
    for (const bool ratio : {false, true}) {
      SCOPED_TRACE(ratio ? "ratio" : "residual");
      const std::vector<float> want = Expected(f, g, ratio);
      std::vector<float> whole(want.size(), 7.0f);
      (ratio ? DiscRatio : DiscResidual)(f.source.data(), f.model.data(), g, whole.data());
      ExpectSameBits(whole, want);
      // Band by band, in bands of 1 and 4 rows.
      for (const std::int32_t band : {1, 4}) {
        std::vector<float> banded;
        for (std::int32_t first = 0; first < g.height; first += band) {
          const std::int32_t rows = std::min(band, g.height - first);
          std::vector<float> part(static_cast<std::size_t>(rows * g.width), 7.0f);
          // The band's rows of the model, made into the band itself, and
          // only the band's rows of the frame, so that a read of any other
          // row falls outside them.
          std::copy_n(f.model.begin() + first * g.width, part.size(), part.begin());
          const std::vector<float> source_rows(
              f.source.begin() + first * g.width,
              f.source.begin() + first * g.width + static_cast<std::ptrdiff_t>(part.size()));
          (ratio ? DiscRatioRows : DiscResidualRows)(source_rows.data(), part.data(), g, first,
                                                     rows, part.data());
          banded.insert(banded.end(), part.begin(), part.end());
        }
        ExpectSameBits(banded, want);
      }
      // Into the model's own buffer, as the azimuthal enhancement writes.
      std::vector<float> in_place = f.model;
      (ratio ? DiscRatio : DiscResidual)(f.source.data(), in_place.data(), g, in_place.data());
      ExpectSameBits(in_place, want);
    }
    for (std::int64_t y = 0; y < g.height; ++y) {
      for (std::int64_t x = 0; x < g.width; ++x) {
        ASSERT_EQ(InsideModelDisc(x - g.cx, y - g.cy, g.radius),
                  InsideByDistance(x - g.cx, y - g.cy, g.radius));
      }
    }
  }
}

}  // namespace
