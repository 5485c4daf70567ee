/*
 * Turns a run's RunSummary into the text printed at its end. FormatSummary gives the measured
 * positions, centre, method and ring counts, followed by one "wrote" line per output file.
 * RunWarnings lists the warnings the same summary calls for, and FormatSequenceSummary gives the
 * frame counts for a sequence. RadiusList writes the empty rings' radii compactly for both the
 * summary and the warnings.
 */
#include "report/run_summary.h"

#include "imaging/number_text.h"

namespace {

// "3, 7-9, 12": runs of consecutive radii written as ranges.
std::string RadiusList(const std::vector<std::int32_t>& radii) {
  std::string text;
  // Each pass extends j while the next radius is one more, then writes radii[i] alone or as
  // radii[i]-radii[j]: {3, 7, 8, 9, 12} gives "3, 7-9, 12". Only ascending steps of 1 join, so {9,
  // 8} stays "9, 8", and an empty list gives an empty string.
  for (std::size_t i = 0; i < radii.size();) {
    std::size_t j = i;
    while (j + 1 < radii.size() && radii[j + 1] == radii[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(radii[i]);
    if (j > i) text += "-" + std::to_string(radii[j]);
    i = j + 1;
  }
  return text;
}

std::string Wrote(const std::vector<std::string>& files) {
  std::string text;
  for (const std::string& file : files) text += "wrote " + file + "\n";
  return text;
}

}  // namespace

std::string FormatSummary(const RunSummary& s) {
  std::string text;
  if (s.sky_pixel) {
    text += "sky position at pixel " + PositionText(s.sky_pixel->first, s.sky_pixel->second) + "\n";
  }
  if (s.centroid) text += "centroid " + PositionText(s.centroid->first, s.centroid->second) + "\n";
  if (s.given) text += "centre given " + PositionText(s.given->first, s.given->second) + "\n";
  text += "centre " + PixelText(s.center_x, s.center_y) + "\n";
  if (s.method) text += "method " + *s.method + "\n";
  // The centre value and ring lines appear only when the run had a radius; a missing centre value
  // is reported as outside the frame.
  if (s.radius) {
    text += "centre pixel " +
            (s.center_value ? FloatText(*s.center_value) : "none (outside the frame)") + "\n";
    text += "radius " + std::to_string(*s.radius) + "\n";
    text += "rings with no members " + std::to_string(s.empty_rings.size());
    if (!s.empty_rings.empty()) text += " (r = " + RadiusList(s.empty_rings) + ")";
    text += "\n";
  }
  for (const std::string& note : s.notes) text += note + "\n";
  return text + Wrote(s.files);
}

std::string HeaderFixesText(const std::vector<std::string>& fixes) {
  if (fixes.empty()) return "";
  std::string text = "warning: the input's header was cleaned for the outputs: ";
  // Fixes are joined with "; ", the first one without a separator.
  for (std::size_t i = 0; i < fixes.size(); ++i) text += (i == 0 ? "" : "; ") + fixes[i];
  return text;
}

std::vector<std::string> RunWarnings(const RunSummary& s) {
  std::vector<std::string> warnings;
  // Without a radius, none of these warnings is produced, including the header-fixes one below.
  if (!s.radius) return warnings;
  if (!s.center_value) {
    warnings.push_back("warning: the centre " + PixelText(s.center_x, s.center_y) +
                       " is outside the frame");
  }
  // A radius of 0 or less takes this branch, so the empty-rings warning is never added beside it.
  if (*s.radius <= 0) {
    warnings.push_back("warning: --radius " + std::to_string(*s.radius) +
                       " makes no rings; the model holds only the centre pixel");
  } else if (!s.empty_rings.empty()) {
    warnings.push_back("warning: " + std::to_string(s.empty_rings.size()) + " of " +
                       std::to_string(*s.radius) +
                       " rings have no members (r = " + RadiusList(s.empty_rings) +
                       "): their median is 0 and the model falls to 0 there");
  }
  if (s.abandoned_rings > 0) {
    warnings.push_back(
        "warning: " + std::to_string(s.abandoned_rings) + " of " + std::to_string(*s.radius) +
        " rings have 40000 members or more (the first r = " + std::to_string(s.first_abandoned) +
        "): as in the plug-in their median is 0 and the model falls to 0 there; "
        "--full-rings measures them whole");
  }
  // HeaderFixesText returns an empty string when there are no fixes, which keeps an empty warning
  // out of the list.
  if (const std::string fixes = HeaderFixesText(s.header_fixes); !fixes.empty()) {
    warnings.push_back(fixes);
  }
  return warnings;
}

std::string FormatSequenceSummary(const SequenceSummary& s) {
  // The failed count is frames minus modelled: 10 frames with 8 modelled print "failed 2".
  return "frames " + std::to_string(s.frames) + " (modelled " + std::to_string(s.modelled) +
         ", failed " + std::to_string(s.frames - s.modelled) + ")\nradius " +
         std::to_string(s.radius) + "\n" + Wrote(s.files);
}
