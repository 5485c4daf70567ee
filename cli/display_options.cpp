/*
 * Turns the figure display options, typed as text, into a DisplayStyle, refusing bad or
 * conflicting values with UsageError. Options that are left unset keep the DisplayStyle defaults.
 */
#include "display_options.h"

#include "imaging/tool_error.h"
#include "number_text.h"

DisplayStyle DisplayStyleOptions(const DisplayOptionTexts& texts) {
  DisplayStyle style;
  if (texts.stretch) {
    const auto stretch = StretchNamed(*texts.stretch);
    if (!stretch) {
      throw UsageError("--stretch: '" + *texts.stretch + "' is not linear, sqrt, log or asinh");
    }
    style.stretch = *stretch;
  }
  // Both options set the display range, so only one may be given.
  if (texts.limits && texts.percentile) {
    throw UsageError("--limits and --percentile both set the display range; use one");
  }
  if (texts.limits) {
    const auto lo_hi = ParseReals(*texts.limits, 2);
    // Written as !(hi > lo) so that equal values such as "5,5" are refused, and NaN as well.
    if (!lo_hi || !((*lo_hi)[1] > (*lo_hi)[0])) {
      throw UsageError("--limits: '" + *texts.limits + "' is not LO,HI with LO below HI");
    }
    style.limits = std::pair{(*lo_hi)[0], (*lo_hi)[1]};
  }
  if (texts.percentile) {
    const auto p = ParseReal(*texts.percentile);
    // Accepts 100 but not 0, so "0" and "101" are both refused.
    if (!p || !(*p > 0 && *p <= 100)) {
      throw UsageError("--percentile: '" + *texts.percentile +
                       "' is not a percentage above 0 and at most 100");
    }
    style.percentile = *p;
  }
  if (texts.residual_limit) {
    const auto l = ParseReal(*texts.residual_limit);
    // Refuses zero, negative values and NaN.
    if (!l || !(*l > 0)) {
      throw UsageError("--residual-limit: '" + *texts.residual_limit +
                       "' is not a positive number");
    }
    style.residual_limit = *l;
  }
  return style;
}
