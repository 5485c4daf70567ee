// comamodel photometry: apertures around the coma's centre on the frame
// less its sky, written as CSV and summarised.
#include "cli/photometry_command.h"

#include <cmath>
#include <memory>

#include "cli/frame_measure.h"
#include "cli/frame_run.h"
#include "cli/options.h"
#include "cli/run_outputs.h"
#include "cli/subcommands.h"
#include "fits/header_cards.h"
#include "fits/sky_center.h"
#include "imaging/data_error.h"
#include "imaging/number_text.h"
#include "measure/aperture_photometry.h"

// Builds one row per requested aperture, in the request's order, and leaves a field at the row's
// default when its inputs are missing. With --arcsec the radius is turned into pixels: 10 arcsec
// at 0.5 arcsec per pixel gives 20 px. PhotometryOfFrame throws before this call when --arcsec has
// no scale to use.
std::vector<PhotometryRow> MeasureApertures(const FloatImage& image, ComaCentre centre,
                                            const PhotometryRequest& request,
                                            std::optional<double> scale_arcsec,
                                            const std::optional<SkyModel>& sky,
                                            std::optional<double> zeropoint) {
  const FrameView view{image.samples.data(), image.width, image.height};
  std::vector<PhotometryRow> rows;
  for (const double given : request.apertures) {
    PhotometryRow row;
    row.aperture_px = request.arcsec ? given / *scale_arcsec : given;
    // Derived back from the pixel radius, so an arcsec radius comes out as given, and a 20 px
    // radius at 0.5 arcsec per pixel reads 10 arcsec.
    if (scale_arcsec) row.aperture_arcsec = row.aperture_px * *scale_arcsec;
    if (scale_arcsec && request.delta_au) {
      row.aperture_km = ApertureRadiusKm(row.aperture_arcsec, *request.delta_au);
    }
    // The view borrows the image's samples, so the image must outlive it. The sum also returns the
    // aperture's area, which the error needs.
    const ApertureSum sum = SumInAperture(view, centre, row.aperture_px);
    row.flux = sum.flux;
    // The error is computed only with a sky model, from the aperture's area together with the
    // sky's sigma and sample count.
    if (sky) row.flux_err = FluxErrorFromSky(sum.area, sky->sigma, sky->samples);
    if (zeropoint) row.mag = Magnitude(sum.flux, *zeropoint);
    // Afrho needs a finite magnitude and kilometre radius as well as r_h and the Sun's magnitude.
    // It also uses delta_au, the distance the kilometre radius was computed with.
    if (std::isfinite(row.mag) && std::isfinite(row.aperture_km) && request.rh_au &&
        request.sun_magnitude) {
      row.afrho_cm = AfRho(row.mag, *request.sun_magnitude, *request.rh_au, *request.delta_au,
                           row.aperture_km);
    }
    rows.push_back(row);
  }
  return rows;
}

// A --zeropoint value takes precedence. Otherwise the MAGZP card's text goes through ParseReal,
// and a header without that card gives no zeropoint and so no magnitudes.
std::optional<double> FrameZeropoint(const PhotometryRequest& request, const std::string& header) {
  if (request.zeropoint) return request.zeropoint;
  const std::optional<std::string> card = HeaderValue(header, "MAGZP");
  if (!card) return std::nullopt;
  return ParseReal(*card);
}

// The WCS check comes first, so --arcsec on a frame without one fails before anything is measured.
// The notes then record the scale, zeropoint, r_h, delta and Sun, in that order.
FramePhotometry PhotometryOfFrame(const InputImage& input, ComaCentre centre,
                                  const PhotometryRequest& request,
                                  const std::optional<SkyModel>& sky, const std::string& name) {
  const std::optional<double> scale = PixelScaleArcsec(input.header, centre.x, centre.y);
  if (request.arcsec && !scale) {
    throw DataError(name + " has no celestial (RA/Dec) WCS for --arcsec");
  }
  const std::optional<double> zeropoint = FrameZeropoint(request, input.header);
  FramePhotometry result;
  result.rows = MeasureApertures(input.image, centre, request, scale, sky, zeropoint);
  if (scale) result.notes.push_back("pixel scale: " + RealText(*scale) + " arcsec");
  if (zeropoint) {
    result.notes.push_back("zeropoint: " + RealText(*zeropoint) +
                           (request.zeropoint ? " (--zeropoint)" : " (MAGZP)"));
  }
  if (request.rh_au) result.notes.push_back("r_h: " + RealText(*request.rh_au) + " au");
  if (request.delta_au) result.notes.push_back("delta: " + RealText(*request.delta_au) + " au");
  if (request.sun_magnitude) {
    result.notes.push_back("Sun: " + RealText(*request.sun_magnitude) + " mag (" +
                           request.sun_source + ")");
  }
  return result;
}

namespace {

// Storage the setup binds the command line into. It lives in a shared_ptr so the callback still
// has it after setup returns.
struct PhotometryOptions {
  std::string input;
  CentreOptions centre;
  FrameOptionsText frame;
  PhotometryOptionsText photometry;
  std::optional<std::string> output, hdu;
  bool force = false;
};

// Each optional part is appended only when finite, so a row without a WCS or zeropoint prints just
// its pixel radius and flux.
std::string SummaryLine(const PhotometryRow& row) {
  std::string line = "aperture " + RealText(row.aperture_px) + " px";
  if (std::isfinite(row.aperture_arcsec)) {
    line += " (" + FixedText(row.aperture_arcsec, 2) + " arcsec)";
  }
  line += ": flux " + RealText(row.flux);
  if (std::isfinite(row.flux_err)) line += " +- " + FixedText(row.flux_err, 1);
  if (std::isfinite(row.mag)) line += ", mag " + FixedText(row.mag, 3);
  if (std::isfinite(row.afrho_cm)) line += ", Afrho " + FixedText(row.afrho_cm, 1) + " cm";
  return line;
}

// Every option is read first, so a usage error stops the run before any file is opened. Then the
// input, outputs, frame, mask, centre, sky and measurement follow in that order.
void RunPhotometry(const PhotometryOptions& options, CommandContext& context) {
  const CentreRequest centre_request = ReadCentreOptions(options.centre);
  const FramePreparation preparation = ReadFrameOptions(options.frame);
  // --apertures is bound as required in setup, so the optional holds a request here.
  const PhotometryRequest request = *ReadPhotometryOptions(options.photometry);
  const std::optional<std::int32_t> hdu = ReadHduOption(options.hdu);

  const InputFile file(options.input);  // checked before the output is
  RunOutputs outputs(options.input, options.force);
  files::Output* const csv = outputs.AddIf("-o", options.output);
  InputImage input = ReadFrame(file, hdu);
  const std::size_t masked = MaskFrame(input, preparation);
  // The apertures are centred where the nucleus is: the centroid when
  // refined, the sky position's pixel, or the position given.
  const FrameCentre found = FindFrameCentre(input, options.input, centre_request);
  const auto [x, y] = found.Position();
  // The sky is subtracted only after the centre is found, because the sky step is given that
  // position.
  const std::optional<SkyModel> sky =
      SubtractFrameSky(input.image, preparation.sky, {x, y}, options.input);
  const FramePhotometry photometry = PhotometryOfFrame(input, {x, y}, request, sky, options.input);

  std::vector<std::string> notes{"input: " + options.input,
                                 "centre: " + PositionText(x, y) + " (0-based column,row)"};
  if (sky) notes.push_back(SkyDescription(*sky, preparation.sky));
  if (preparation.mask) {
    notes.push_back("mask " + *preparation.mask + ": " + std::to_string(masked) +
                    " pixels left out");
  }
  notes.insert(notes.end(), photometry.notes.begin(), photometry.notes.end());
  if (csv) {
    const std::string text = FormatPhotometryCsv(notes, photometry.rows);
    csv->Write(std::vector<unsigned char>(text.begin(), text.end()));
  }
  // Commit comes after every result is computed and written, so an exception in any earlier step
  // never reaches it.
  outputs.Commit();

  // When -o names standard output, the CSV is already there, so the text summary is left out
  // rather than mixed into it.
  if (options.output && AnyIsStandardOutput({*options.output})) return;
  std::string summary;
  // Starting at 1 leaves out the input note, which is always the first.
  for (std::size_t i = 1; i < notes.size(); ++i) summary += notes[i] + "\n";
  for (const PhotometryRow& row : photometry.rows) summary += SummaryLine(row) + "\n";
  if (options.output) summary += "wrote " + *options.output + "\n";
  context.out << summary;
}

}  // namespace

// The context is captured by reference, so it must outlive the parse that runs the callback.
void SetupPhotometryCommand(CLI::App& app, CommandContext& context) {
  const auto options = std::make_shared<PhotometryOptions>();
  CLI::App* command = app.add_subcommand(
      "photometry", "Measure the coma in apertures: flux, its error, magnitude and Afrho");
  AddInputArgument(*command, options->input);
  AddCentreOptions(*command, options->centre, "");
  AddFrameOptions(*command, options->frame);
  AddPhotometryOptions(*command, options->photometry, true);
  AddOptional(*command, "-o,--output", options->output,
              "Write the apertures' rows (CSV): aperture_px, aperture_arcsec, aperture_km, flux, "
              "flux_err, mag, afrho_cm",
              "FILE.csv");
  AddHduOption(*command, options->hdu);
  AddForceFlag(*command, options->force);
  command->footer(
      "The flux is summed over each circle with every pixel weighted by its area inside,\n"
      "around the centroid with --refine. Afrho (A'Hearn et al. 1984) needs --rh, --delta,\n"
      "--arcsec or a WCS, a zeropoint (--zeropoint or MAGZP) and the Sun's magnitude.");
  command->callback([options, &context] { RunPhotometry(*options, context); });
}
