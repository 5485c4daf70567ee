// What a run tells the user: a short summary on standard output once the
// files are written, in the same words for every subcommand, and warnings on
// standard error about a result that is probably not what they meant (the
// run still succeeds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One frame's run: `comamodel model` and `comamodel enhance`.
struct RunSummary {
  std::int32_t center_x = 0;  // the pixel the run is centred on, 0-based
  std::int32_t center_y = 0;
  std::optional<std::pair<double, double>> given;      // a --center between pixels
  std::optional<std::pair<double, double>> sky_pixel;  // --center-sky through the WCS
  std::optional<std::pair<double, double>> centroid;   // --refine's sub-pixel result
  std::optional<std::string> method;                   // the enhancement
  // The model's: R, the centre pixel's value (empty outside the frame) and
  // the radii of the rings with no member.
  std::optional<std::int32_t> radius;
  std::optional<float> center_value;
  std::vector<std::int32_t> empty_rings;
  // What was measured besides: the sky, the mask, the statistic, the slope,
  // one line each; and the sky level and slope (with its error) alone.
  std::vector<std::string> notes;
  std::optional<double> sky;
  std::optional<std::pair<double, double>> slope;
  // Rings of 40,000 members or more left at 0, as the plug-in leaves them,
  // and the smallest such radius.
  std::int32_t abandoned_rings = 0;
  std::int32_t first_abandoned = 0;
  std::vector<std::string> files;
  // What the input's header needed cleaned for the outputs, card by card.
  std::vector<std::string> header_fixes;
};

// Lines "sky position at pixel ...", "centroid ...", "centre given ...",
// "centre 448,432 (DS9 449,433)", "method ...", "centre pixel ...",
// "radius ...", "rings with no members ...", "wrote FILE".
std::string FormatSummary(const RunSummary& summary);

// One line each, without the program's name: the centre outside the frame,
// R <= 0, rings with no members, rings left at 0 for their size, a header
// that needed cleaning.
std::vector<std::string> RunWarnings(const RunSummary& summary);

// A sequence: how many frames were modelled of how many, R, and every file
// written (the log last).
struct SequenceSummary {
  std::size_t frames = 0;
  std::size_t modelled = 0;
  std::int32_t radius = 0;
  std::vector<std::string> files;
};
// Lines "frames 3 (modelled 3, failed 0)", "radius ...", "wrote FILE".
std::string FormatSequenceSummary(const SequenceSummary& summary);
// The warning line for a header's fixes (see RunSummary), "" when none.
std::string HeaderFixesText(const std::vector<std::string>& fixes);
