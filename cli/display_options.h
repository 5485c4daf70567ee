// The figures' display options as typed: --stretch, --limits LO,HI,
// --percentile P and --residual-limit L.
#pragma once

#include <optional>
#include <string>

#include "report/figure_style.h"

struct DisplayOptionTexts {
  std::optional<std::string> stretch, limits, percentile, residual_limit;
};

// Checks them and gives the style the figures use. Throws UsageError.
DisplayStyle DisplayStyleOptions(const DisplayOptionTexts& texts);
