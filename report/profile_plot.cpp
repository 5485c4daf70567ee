#include "report/profile_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "imaging/data_error.h"
#include "imaging/safe_text.h"
#include "report/cairo_png.h"

namespace {

constexpr int kWidth = 820;
constexpr int kHeight = 580;
constexpr double kLeft = 100, kRight = 30, kBottom = 64;

bool Plotted(const ProfileRing& ring) {
  return ring.members > 0 && std::isfinite(ring.median) && ring.median > 0;
}

double Median(std::vector<double> values) {
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  return values[mid];
}

// A log axis over [min, max] with a little room at both ends.
struct LogAxis {
  double lo = 0, hi = 1;  // log10 of the ends
  LogAxis(double min, double max) {
    lo = std::log10(min) - 0.03;
    hi = std::log10(max) + 0.03;
    if (!(hi - lo > 0.2)) {
      const double middle = (lo + hi) / 2;
      lo = middle - 0.1;
      hi = middle + 0.1;
    }
  }
  double Fraction(double v) const { return (std::log10(v) - lo) / (hi - lo); }
  bool Holds(double v) const { return v > 0 && std::log10(v) >= lo && std::log10(v) <= hi; }
  // The values 1, 2 and 5 times a power of ten on the axis, or only the
  // powers of ten when the axis spans many decades; `minor` the 1..9 times.
  std::vector<double> Ticks(bool minor) const {
    std::vector<double> ticks;
    const bool decades_only = hi - lo > 3.5;
    for (double e = std::floor(lo); e <= std::ceil(hi); ++e) {
      for (int m = 1; m <= 9; ++m) {
        const bool major = m == 1 || (!decades_only && (m == 2 || m == 5));
        const double v = m * std::pow(10.0, e);
        if (major != minor && Holds(v)) ticks.push_back(v);
      }
    }
    return ticks;
  }
};

void Text(cairo_t* cr, double x, double y, const std::string& text, double align_x,
          double align_y) {
  // Text that is not UTF-8 (a Latin-1 OBJECT) would put the drawing in an
  // error state: stray bytes are read as Latin-1.
  const std::string shown = ValidUtf8(text);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, shown.c_str(), &extents);
  cairo_move_to(cr, x - extents.x_bearing - align_x * extents.width,
                y - extents.y_bearing - align_y * extents.height);
  cairo_show_text(cr, shown.c_str());
}

std::string TickLabel(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

void Dashed(cairo_t* cr, bool on) {
  const double dashes[] = {6, 4};
  cairo_set_dash(cr, dashes, on ? 2 : 0, 0);
}

}  // namespace

std::optional<PowerLawLine> ComaReferenceLine(const std::vector<ProfileRing>& rings) {
  const auto n = static_cast<std::int64_t>(rings.size());
  std::vector<double> outer;
  const std::int64_t outer_count = std::max<std::int64_t>(3, n / 10);
  for (std::int64_t r = std::max<std::int64_t>(1, n - outer_count + 1); r <= n; ++r) {
    const ProfileRing& ring = rings[static_cast<std::size_t>(r - 1)];
    if (ring.members > 0 && std::isfinite(ring.median)) outer.push_back(ring.median);
  }
  if (outer.empty()) return std::nullopt;
  const double level = Median(outer);
  std::vector<double> deviation;
  for (double v : outer) deviation.push_back(std::abs(v - level));
  // Where the coma is fainter than half the sky, the profile is the sky's.
  const double margin = std::max(3 * 1.4826 * Median(deviation), 0.5 * std::abs(level));
  std::int64_t end = 1;
  for (std::int64_t r = 2; r <= n; ++r) {
    const ProfileRing& ring = rings[static_cast<std::size_t>(r - 1)];
    if (ring.members == 0) continue;  // no measurement: neither in nor out
    if (!Plotted(ring) || !(ring.median - level > margin)) break;
    end = r;
  }
  if (end < 4) return std::nullopt;
  // The ring nearest the geometric middle of 2 .. end that can be shown.
  const double middle = std::sqrt(2.0 * static_cast<double>(end));
  std::int64_t anchor = 0;
  for (std::int64_t r = 2; r <= end; ++r) {
    if (!Plotted(rings[static_cast<std::size_t>(r - 1)])) continue;
    if (anchor == 0 || std::abs(std::log(static_cast<double>(r) / middle)) <
                           std::abs(std::log(static_cast<double>(anchor) / middle))) {
      anchor = r;
    }
  }
  if (anchor == 0) return std::nullopt;
  PowerLawLine line;
  line.slope = -1;
  line.amplitude = static_cast<double>(rings[static_cast<std::size_t>(anchor - 1)].median) *
                   static_cast<double>(anchor);
  line.from = 2;
  line.to = static_cast<double>(end);
  line.label = "1/\xCF\x81 through \xCF\x81 = " + std::to_string(anchor) + " (coma to " +
               std::to_string(end) + ")";
  return line;
}

std::vector<unsigned char> EncodeProfilePlot(const std::vector<ProfileRing>& rings,
                                             const ProfilePlot& plot) {
  const CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight));
  const CairoContext context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) throw DataError("cannot draw the plot");
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

  const auto error_of = [&](std::size_t i) {
    return i < plot.errors.size() && std::isfinite(plot.errors[i]) ? plot.errors[i] : 0.0;
  };
  // The axes fit the rings shown, their error bars (as far as they stay
  // positive) and the line over them.
  double min_r = 0, max_r = 0, min_v = 0, max_v = 0;
  bool any = false;
  std::int64_t not_positive = 0, not_finite = 0, empty = 0;
  const auto include = [&](double r, double v) {
    min_r = any ? std::min(min_r, r) : r;
    max_r = any ? std::max(max_r, r) : r;
    min_v = any ? std::min(min_v, v) : v;
    max_v = any ? std::max(max_v, v) : v;
    any = true;
  };
  for (std::size_t i = 0; i < rings.size(); ++i) {
    const ProfileRing& ring = rings[i];
    if (ring.members == 0) {
      ++empty;
    } else if (!std::isfinite(ring.median)) {
      ++not_finite;
    } else if (ring.median <= 0) {
      ++not_positive;
    } else {
      const double r = static_cast<double>(i + 1), v = ring.median, e = error_of(i);
      include(r, v);
      include(r, v + e);
      if (v - e > 0) include(r, v - e);
    }
  }
  const std::optional<PowerLawLine> line =
      plot.fitted ? plot.fitted : (any ? ComaReferenceLine(rings) : std::nullopt);
  const auto line_value = [&](double r) { return line->amplitude * std::pow(r, line->slope); };
  if (line && any) {
    for (double r : {line->from, line->to}) {
      if (r > 0 && line_value(r) > 0 && std::isfinite(line_value(r))) include(r, line_value(r));
    }
  }
  if (!any) include(1, 1), include(std::max<double>(2, static_cast<double>(rings.size())), 10);
  const LogAxis x_axis(min_r, max_r);
  const LogAxis y_axis(min_v, max_v);

  const bool arcsec = plot.arcsec_per_pixel > 0 && std::isfinite(plot.arcsec_per_pixel);
  const double top = arcsec ? 96 : 56;
  const double plot_w = kWidth - kLeft - kRight;
  const double plot_h = kHeight - top - kBottom;
  const auto px = [&](double r) { return kLeft + x_axis.Fraction(r) * plot_w; };
  const auto py = [&](double v) { return top + (1 - y_axis.Fraction(v)) * plot_h; };

  // Grid: minor lines light, labelled ones darker.
  cairo_set_line_width(cr, 1);
  cairo_set_font_size(cr, 13);
  for (const bool minor : {true, false}) {
    const double grey = minor ? 0.93 : 0.8;
    for (double v : x_axis.Ticks(minor)) {
      cairo_set_source_rgb(cr, grey, grey, grey);
      cairo_move_to(cr, px(v), top);
      cairo_line_to(cr, px(v), top + plot_h);
      cairo_stroke(cr);
      if (minor) continue;
      cairo_set_source_rgb(cr, 0, 0, 0);
      Text(cr, px(v), top + plot_h + 8, TickLabel(v), 0.5, 0);
    }
    for (double v : y_axis.Ticks(minor)) {
      cairo_set_source_rgb(cr, grey, grey, grey);
      cairo_move_to(cr, kLeft, py(v));
      cairo_line_to(cr, kLeft + plot_w, py(v));
      cairo_stroke(cr);
      if (minor) continue;
      cairo_set_source_rgb(cr, 0, 0, 0);
      Text(cr, kLeft - 8, py(v), TickLabel(v), 1, 0.5);
    }
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, kLeft, top, plot_w, plot_h);
  cairo_stroke(cr);
  if (arcsec) {
    // The same radii in arcsec along the top.
    const LogAxis arcsec_axis(min_r * plot.arcsec_per_pixel, max_r * plot.arcsec_per_pixel);
    for (double a : arcsec_axis.Ticks(false)) {
      const double x = px(a / plot.arcsec_per_pixel);
      if (x < kLeft - 0.5 || x > kLeft + plot_w + 0.5) continue;
      cairo_move_to(cr, x, top);
      cairo_line_to(cr, x, top - 5);
      cairo_stroke(cr);
      Text(cr, x, top - 9, TickLabel(a), 0.5, 1);
    }
    cairo_set_font_size(cr, 14);
    Text(cr, kLeft + plot_w / 2, top - 30, "radius \xCF\x81 (arcsec)", 0.5, 1);
  }

  // The line, the error bars and the profile, clipped to the plot area.
  cairo_save(cr);
  cairo_rectangle(cr, kLeft, top, plot_w, plot_h);
  cairo_clip(cr);
  if (line && any) {
    cairo_set_source_rgb(cr, 0.85, 0.35, 0.1);
    Dashed(cr, true);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, px(line->from), py(line_value(line->from)));
    cairo_line_to(cr, px(line->to), py(line_value(line->to)));
    cairo_stroke(cr);
    Dashed(cr, false);
  }
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.75);
  cairo_set_line_width(cr, 1);
  for (std::size_t i = 0; i < rings.size(); ++i) {
    const double e = error_of(i);
    if (!Plotted(rings[i]) || !(e > 0)) continue;
    const double x = px(static_cast<double>(i + 1)), v = rings[i].median;
    // A bar reaching 0 or below runs off the bottom of the log axis.
    cairo_move_to(cr, x, v - e > 0 ? py(v - e) : top + plot_h);
    cairo_line_to(cr, x, py(v + e));
    cairo_stroke(cr);
  }
  cairo_set_line_width(cr, 2);
  bool drawing = false;
  for (std::size_t i = 0; i < rings.size(); ++i) {
    if (!Plotted(rings[i])) {
      drawing = false;  // a gap where a ring cannot be shown
      continue;
    }
    const double x = px(static_cast<double>(i + 1));
    const double y = py(rings[i].median);
    if (drawing) {
      cairo_line_to(cr, x, y);
    } else {
      cairo_move_to(cr, x, y);
    }
    drawing = true;
  }
  cairo_stroke(cr);
  if (rings.size() <= 60) {
    for (std::size_t i = 0; i < rings.size(); ++i) {
      if (!Plotted(rings[i])) continue;
      cairo_arc(cr, px(static_cast<double>(i + 1)), py(rings[i].median), 3, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);

  // Axis labels, title and legend.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_font_size(cr, 14);
  Text(cr, kLeft + plot_w / 2, kHeight - 24, "radius \xCF\x81 (pixels)", 0.5, 0);
  cairo_save(cr);
  cairo_translate(cr, 22, top + plot_h / 2);
  cairo_rotate(cr, -M_PI / 2);
  Text(cr, 0, 0,
       plot.unit.empty() ? std::string("ring median per pixel (no BUNIT)")
                         : "ring median (" + plot.unit + " per pixel)",
       0.5, 0.5);
  cairo_restore(cr);
  cairo_set_font_size(cr, 16);
  Text(cr, kWidth / 2.0, 14, plot.title, 0.5, 0);

  cairo_set_font_size(cr, 13);
  const double lx = kLeft + plot_w - 300, ly = top + 18;
  std::vector<std::string> notes;
  if (!any) notes.push_back("no ring with a positive median");
  if (not_positive > 0) {
    notes.push_back(std::to_string(not_positive) + " ring" + (not_positive == 1 ? "" : "s") +
                    " with a median \xE2\x89\xA4 0 left out");
  }
  if (not_finite > 0) {
    notes.push_back(std::to_string(not_finite) + " ring" + (not_finite == 1 ? "" : "s") +
                    " with an infinite or NaN median left out");
  }
  if (empty > 0) {
    notes.push_back(std::to_string(empty) + " ring" + (empty == 1 ? "" : "s") +
                    " without members left out");
  }
  if (any && !line) notes.push_back("no coma above the outer rings: no 1/\xCF\x81 line");
  double y = ly;
  cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
  cairo_rectangle(cr, lx - 8, ly - 12, 300, 20.0 * (2 + static_cast<double>(notes.size())) + 4);
  cairo_fill(cr);
  if (any) {
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.75);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, lx, y);
    cairo_line_to(cr, lx + 30, y);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    Text(cr, lx + 38, y, plot.errors.empty() ? "ring median" : "ring median and its error", 0, 0.5);
    y += 20;
  }
  if (line && any) {
    cairo_set_source_rgb(cr, 0.85, 0.35, 0.1);
    Dashed(cr, true);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, lx, y);
    cairo_line_to(cr, lx + 30, y);
    cairo_stroke(cr);
    Dashed(cr, false);
    cairo_set_source_rgb(cr, 0, 0, 0);
    Text(cr, lx + 38, y, line->label, 0, 0.5);
    y += 20;
  }
  cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
  for (const std::string& note : notes) {
    Text(cr, lx, y, note, 0, 0.5);
    y += 20;
  }
  return SurfacePngBytes(surface.get());
}
