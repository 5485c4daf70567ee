// What DS9 hands the tool and what the tool hands back to DS9: a centre as
// DS9 shows it (1-based), a circle region in DS9's image coordinates, and a
// region file with the model's circle and the centroid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// A circle in 0-based pixel coordinates.
struct CircleRegion {
  double x = 0;
  double y = 0;
  double radius = 0;
};

// "X,Y" as DS9 shows a pixel (1-based, real numbers), as 0-based
// coordinates. Throws UsageError naming `option`.
std::pair<double, double> Ds9CentreOption(const std::string& option, const std::string& text);

// "circle(X,Y,R)" in DS9's image coordinates (1-based X and Y, R > 0 in
// pixels), optionally after "image;" as DS9's own region list writes it,
// with blanks allowed around the numbers. Throws UsageError naming `option`.
CircleRegion Ds9CircleOption(const std::string& option, const std::string& text);

// A DS9 region file in image coordinates: the model's circle of `radius`
// around the 0-based pixel (cx, cy), and a point at the refined centroid
// when there is one.
std::string Ds9RegionFile(std::int32_t cx, std::int32_t cy, std::int32_t radius,
                          const std::optional<std::pair<double, double>>& centroid);
