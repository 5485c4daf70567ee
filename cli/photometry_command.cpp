#include "photometry_command.h"

#include <cmath>
#include <cstdio>

#include "fits/header_cards.h"
#include "fits/sky_center.h"
#include "frame_measure.h"
#include "imaging/tool_error.h"
#include "measure/afrho.h"
#include "measure/aperture_photometry.h"
#include "measure/mask.h"
#include "model_run.h"
#include "number_text.h"
#include "output_files.h"

namespace {

std::string Figure(double value, const char* format = "%.6g") {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::vector<PhotometryRow> MeasureApertures(const RawImage& image, ComaCentre centre,
                                            const PhotometryRequest& request,
                                            std::optional<double> scale_arcsec,
                                            const std::optional<SkyModel>& sky,
                                            std::optional<double> zeropoint) {
  const FrameView view{image.samples.data(), image.width, image.height};
  std::vector<PhotometryRow> rows;
  for (const double given : request.apertures) {
    PhotometryRow row;
    row.aperture_px = request.arcsec ? given / *scale_arcsec : given;
    if (scale_arcsec) row.aperture_arcsec = row.aperture_px * *scale_arcsec;
    if (scale_arcsec && request.delta_au) {
      row.aperture_km = ApertureRadiusKm(row.aperture_arcsec, *request.delta_au);
    }
    const ApertureSum sum = SumInAperture(view, centre, row.aperture_px);
    row.flux = sum.flux;
    if (sky) row.flux_err = FluxErrorFromSky(sum.area, sky->sigma, sky->samples);
    if (zeropoint) row.mag = Magnitude(sum.flux, *zeropoint);
    if (std::isfinite(row.mag) && std::isfinite(row.aperture_km) && request.rh_au &&
        request.sun_magnitude) {
      row.afrho_cm = AfRho(row.mag, *request.sun_magnitude, *request.rh_au, *request.delta_au,
                           row.aperture_km);
    }
    rows.push_back(row);
  }
  return rows;
}

std::optional<double> FrameZeropoint(const PhotometryRequest& request, const std::string& header) {
  if (request.zeropoint) return request.zeropoint;
  const std::optional<std::string> card = HeaderValue(header, "MAGZP");
  if (!card) return std::nullopt;
  return ParseFiniteDouble(*card);
}

void RunPhotometry(const PhotometryOptions& options, std::ostream& out) {
  if (options.center && options.center_sky) {
    throw UsageError("--center and --center-sky both give the centre; use one");
  }
  if (!options.center && !options.center_sky) {
    throw UsageError("--center or --center-sky is required");
  }
  const CentreRequest centre_request =
      CentreRequestOptions(options.center, options.center_sky, options.refine);
  const SkyRequest sky_request =
      SkyRequestOptions(options.sky, options.sky_annulus, options.sky_plane);
  const PhotometryRequest request =
      PhotometryRequestOptions(options.apertures, options.arcsec, options.zeropoint, options.rh,
                               options.delta, options.sun_mag, options.filter);
  std::optional<std::int32_t> hdu;
  if (options.hdu) {
    hdu = ParseInt32(*options.hdu);
    if (!hdu || *hdu < 0) {
      throw UsageError("--hdu: '" + *options.hdu + "' is not an HDU number (the primary is 0)");
    }
  }

  RequireInputFile(options.input);
  if (options.mask) RequireInputFile(*options.mask);
  RunOutputs outputs(options.input, options.force);
  files::Output* const csv = outputs.AddIf("-o", options.output);
  InputImage input = ReadInputImage(options.input, hdu);
  RawImage& image = input.image;
  std::size_t masked = 0;
  if (options.mask) {
    masked = ExcludeMasked(image.samples, ReadMask(*options.mask, image.width, image.height));
  }
  // The apertures are centred where the nucleus is: the centroid when
  // refined, the sky position's pixel, or the pixel given.
  const FrameCentre found = FindFrameCentre(input, options.input, centre_request);
  ComaCentre centre{static_cast<double>(found.x), static_cast<double>(found.y)};
  if (found.centroid) {
    centre = {found.centroid->first, found.centroid->second};
  } else if (found.sky_pixel) {
    centre = {found.sky_pixel->first, found.sky_pixel->second};
  }
  const std::optional<double> scale = PixelScaleArcsec(input.header, centre.x, centre.y);
  if (request.arcsec && !scale) {
    throw DataError(options.input + " has no celestial (RA/Dec) WCS for --arcsec");
  }
  const std::optional<SkyModel> sky = SubtractFrameSky(image, sky_request, centre, options.input);
  const std::optional<double> zeropoint = FrameZeropoint(request, input.header);
  const std::vector<PhotometryRow> rows =
      MeasureApertures(image, centre, request, scale, sky, zeropoint);

  std::vector<std::string> notes{
      "input: " + options.input,
      "centre: " + Figure(centre.x, "%.3f") + "," + Figure(centre.y, "%.3f") +
          " (0-based column,row; DS9 " + Figure(centre.x + 1, "%.3f") + "," +
          Figure(centre.y + 1, "%.3f") + ")",
  };
  if (sky) notes.push_back(SkyDescription(*sky, sky_request));
  if (masked > 0) notes.push_back("mask: " + std::to_string(masked) + " pixels left out");
  if (scale) notes.push_back("pixel scale: " + Figure(*scale) + " arcsec");
  if (zeropoint) {
    notes.push_back("zeropoint: " + Figure(*zeropoint) +
                    (request.zeropoint ? " (--zeropoint)" : " (MAGZP)"));
  }
  if (request.rh_au) notes.push_back("r_h: " + Figure(*request.rh_au) + " au");
  if (request.delta_au) notes.push_back("delta: " + Figure(*request.delta_au) + " au");
  if (request.sun_magnitude) {
    notes.push_back("Sun: " + Figure(*request.sun_magnitude) + " mag (" + request.sun_source + ")");
  }
  if (csv) {
    const std::string text = FormatPhotometryCsv(notes, rows);
    csv->Write(std::vector<unsigned char>(text.begin(), text.end()));
  }
  outputs.Commit();

  std::string summary;
  for (std::size_t i = 1; i < notes.size(); ++i) summary += notes[i] + "\n";
  for (const PhotometryRow& row : rows) {
    summary += "aperture " + Figure(row.aperture_px) + " px";
    if (std::isfinite(row.aperture_arcsec)) summary += " (" + Figure(row.aperture_arcsec) + "\")";
    summary += ": flux " + Figure(row.flux);
    if (std::isfinite(row.flux_err)) summary += " +- " + Figure(row.flux_err);
    if (std::isfinite(row.mag)) summary += ", mag " + Figure(row.mag, "%.3f");
    if (std::isfinite(row.afrho_cm)) summary += ", Afrho " + Figure(row.afrho_cm) + " cm";
    summary += "\n";
  }
  if (options.output) summary += "wrote " + *options.output + "\n";
  out << summary;
}
