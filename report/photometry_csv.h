// Aperture photometry as CSV: `#` comment lines naming the input, the centre
// and what the numbers rest on, then one row per aperture with the columns
// aperture_px,aperture_arcsec,aperture_km,flux,flux_err,mag,afrho_cm; a
// value that could not be had (no WCS, no zeropoint, no distances) is an
// empty field. A sequence's table puts the frame's file first.
#pragma once

#include <limits>
#include <string>
#include <vector>

struct PhotometryRow {
  static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  double aperture_px = kNone;
  double aperture_arcsec = kNone;
  double aperture_km = kNone;
  double flux = kNone;
  double flux_err = kNone;
  double mag = kNone;
  double afrho_cm = kNone;
};

// The header row, with "file," first when `with_file`.
std::string PhotometryCsvHeader(bool with_file);

// One row; `file` (quoted as CSV needs) first when given.
std::string PhotometryCsvRow(const PhotometryRow& row, const std::string* file = nullptr);

// A whole file: each note as a "# " line, the header, the rows.
std::string FormatPhotometryCsv(const std::vector<std::string>& notes,
                                const std::vector<PhotometryRow>& rows);

// A CSV field: quoted when it holds a comma, a quote or outer blanks; line
// breaks become blanks.
std::string CsvField(std::string text);
