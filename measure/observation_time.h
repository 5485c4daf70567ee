// A frame's time of observation as FITS writes it in DATE-OBS, turned into
// hours on one scale so that a track's rate can be taken per hour.
#pragma once

#include <optional>
#include <string_view>

// "YYYY-MM-DD" or "YYYY-MM-DDThh:mm:ss[.s...]" (UTC, the ISO 8601 form FITS
// prescribes) as hours since 2000-01-01T00:00:00. Empty for any other text
// or a date or time out of range (the older "DD/MM/YY" form included).
std::optional<double> ObservationHours(std::string_view dateObs);
