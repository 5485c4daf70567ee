/*
 * Parses DATE-OBS text into hours since 2000-01-01T00:00:00. Digit fields are read at fixed
 * positions and range-checked. The date becomes a day count, the count for 2000-01-01 is
 * subtracted, and the time of day with any fractional seconds is added.
 */
#include "measure/observation_time.h"

#include <cstdint>

namespace {

// Reads `digits` decimal digits at text[at]; -1 when any is not a digit.
std::int64_t Digits(std::string_view text, std::size_t at, std::size_t digits) {
  // Checking the length first keeps every text[i] in bounds for short input.
  if (at + digits > text.size()) return -1;
  std::int64_t v = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // The count starts years in March, so January and February belong to the year before and the
  // leap day falls at the year's end.
  y -= m <= 2 ? 1 : 0;
  // Subtracting 399 before dividing makes the division round down for negative years; each era is
  // 400 years of 146097 days.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of the March-based year: 1 March gives 0, and 1 January gives (153 x 10 + 2) / 5 = 306.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool LeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::optional<double> ObservationHours(std::string_view text) {
  // Trailing blanks are how fixed-format strings are padded.
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const std::int64_t year = Digits(text, 0, 4);
  const std::int64_t month = Digits(text, 5, 2);
  const std::int64_t day = Digits(text, 8, 2);
  // The day check comes before text[4] and text[7] and short-circuits, so those characters are
  // read only after Digits has shown the text holds at least 10 characters.
  if (year < 0 || month < 1 || month > 12 || day < 1 || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024-02-29 passes; 1900-02-29 fails because 1900 is not a leap year.
  const int days = kMonthDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0);
  if (day > days) return std::nullopt;
  double seconds = 0;
  if (text.size() > 10) {
    if (text[10] != 'T' || text.size() < 19 || text[13] != ':' || text[16] != ':') {
      return std::nullopt;
    }
    const std::int64_t h = Digits(text, 11, 2);
    const std::int64_t mi = Digits(text, 14, 2);
    const std::int64_t s = Digits(text, 17, 2);
    // Seconds up to 60 admit a leap second.
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60) return std::nullopt;
    seconds = static_cast<double>(h * 3600 + mi * 60 + s);
    if (text.size() > 19) {
      // A dot with no digits after it is rejected.
      if (text[19] != '.' || text.size() == 20) return std::nullopt;
      double scale = 0.1;
      for (std::size_t i = 20; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        seconds += scale * (text[i] - '0');
        scale /= 10;
      }
    }
  }
  // Both counts share one origin, which cancels. Example: 2000-01-02T06:00:00 gives 1 x 24 + 6 =
  // 30 hours.
  const std::int64_t daysSince2000 = DaysFromCivil(year, month, day) - DaysFromCivil(2000, 1, 1);
  return static_cast<double>(daysSince2000) * 24.0 + seconds / 3600.0;
}
