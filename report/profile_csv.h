// The radial profile as CSV: comment lines naming the input, centre and
// radius (and what else the run measured), then
// "radius,median,members,scatter,error" for every ring 1 .. R.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

struct ProfileRing {
  float median = 0;  // the ring's value: its median, or the statistic the run chose
  std::int32_t members = 0;
  // 1.4826 x the median absolute deviation of the members, and the standard
  // error of `median`; NaN where not measured (fewer than two members).
  double scatter = std::numeric_limits<double>::quiet_NaN();
  double error = std::numeric_limits<double>::quiet_NaN();
};

// rings[r - 1] is ring r. A ring with no members has an empty median field:
// the 0 the model uses there is not a measurement; an unmeasured scatter or
// error is an empty field too. Medians are printed so that they read back
// to the same float. `value_column` names the value's column ("median"
// unless another statistic was chosen); each of `notes` becomes one comment
// line after the radius's.
std::string FormatProfileCsv(const std::string& input, std::int32_t cx, std::int32_t cy,
                             std::int32_t radius, const std::vector<ProfileRing>& rings,
                             const std::string& value_column = "median",
                             const std::vector<std::string>& notes = {});
