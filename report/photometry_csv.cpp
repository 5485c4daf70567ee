/*
 * Formats photometry rows as CSV text. Each number is written with up to ten significant digits,
 * or as an empty field when it is not finite. A file name goes through CsvField before it is
 * written. FormatPhotometryCsv joins the note lines, the header and the rows without a file
 * column, while the header and row functions can also be called on their own with one.
 */
#include "report/photometry_csv.h"

#include <cmath>
#include <cstdio>

namespace {

// Ten significant digits: more than any of these numbers is known to.
std::string Field(double value) {
  // Both kNone (NaN) and infinities end up as empty fields.
  if (!std::isfinite(value)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace

std::string CsvField(std::string text) {
  for (char& c : text) {
    // Line breaks are replaced before the quoting test, so a field can never spread across CSV
    // rows.
    if (c == '\n' || c == '\r') c = ' ';
  }
  const bool quote = text.find_first_of(",\"") != std::string::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    // A quote is escaped by doubling it inside the outer quotes, so a"b becomes "a""b".
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string PhotometryCsvHeader(bool with_file) {
  return std::string(with_file ? "file," : "") +
         "aperture_px,aperture_arcsec,aperture_km,flux,flux_err,mag,afrho_cm\n";
}

std::string PhotometryCsvRow(const PhotometryRow& row, const std::string* file) {
  std::string line = file != nullptr ? CsvField(*file) + "," : "";
  line += Field(row.aperture_px) + "," + Field(row.aperture_arcsec) + "," + Field(row.aperture_km) +
          "," + Field(row.flux) + "," + Field(row.flux_err) + "," + Field(row.mag) + "," +
          Field(row.afrho_cm) + "\n";
  return line;
}

std::string FormatPhotometryCsv(const std::vector<std::string>& notes,
                                const std::vector<PhotometryRow>& rows) {
  std::string csv;
  for (const std::string& note : notes) csv += "# " + note + "\n";
  // The header is built without the file column here because these rows carry no file.
  csv += PhotometryCsvHeader(false);
  for (const PhotometryRow& row : rows) csv += PhotometryCsvRow(row);
  return csv;
}
