#include "report/preview_png.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "imaging/data_error.h"
#include "imaging/frame_arithmetic.h"
#include "imaging/safe_text.h"
#include "report/cairo_png.h"

namespace {

constexpr std::int32_t kMinPanelSide = 256;  // small regions are enlarged to this
constexpr std::int32_t kGap = 10;
constexpr std::int32_t kCaptionHeight = 26;  // the file, object and date line
constexpr std::int32_t kLabelHeight = 24;    // each panel's label
constexpr std::int32_t kBarHeight = 12;
constexpr std::int32_t kBarBlock = 58;  // the colour bar, its tick values and its unit
constexpr double kFontSize = 14;
constexpr double kSmallFontSize = 12;
// Blank samples and the area outside the model: a green neither the grey
// nor the blue-white-red map ever takes, so it cannot be read as a value.
constexpr std::uint32_t kBlank = 0x4A7A3C;
constexpr std::uint32_t kCanvas = 0x282828;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Panel {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> samples;  // row 0 is the region's first row
};

// Block means of the finite values value(i) (i indexing the frame's samples)
// over the region; NaN where a block holds none.
template <class Value>
Panel Reduce(const Value& value, std::int32_t frame_width, const PreviewRegion& region,
             std::int32_t factor) {
  Panel panel;
  panel.width = (region.width + factor - 1) / factor;
  panel.height = (region.height + factor - 1) / factor;
  panel.samples.resize(static_cast<std::size_t>(panel.width) *
                       static_cast<std::size_t>(panel.height));
  for (std::int32_t py = 0; py < panel.height; ++py) {
    for (std::int32_t px = 0; px < panel.width; ++px) {
      double sum = 0;
      std::int64_t n = 0;
      for (std::int32_t y = py * factor; y < std::min(region.height, (py + 1) * factor); ++y) {
        for (std::int32_t x = px * factor; x < std::min(region.width, (px + 1) * factor); ++x) {
          const float v =
              value(static_cast<std::size_t>(region.x + x) +
                    static_cast<std::size_t>(region.y + y) * static_cast<std::size_t>(frame_width));
          if (std::isfinite(v)) {
            sum += v;
            ++n;
          }
        }
      }
      panel.samples[static_cast<std::size_t>(px) +
                    static_cast<std::size_t>(py) * static_cast<std::size_t>(panel.width)] =
          n > 0 ? static_cast<float>(sum / static_cast<double>(n)) : kNaN;
    }
  }
  return panel;
}

// The p-quantile of the finite values (p in [0, 1]); `fallback` when none.
double Quantile(std::vector<float> values, double p, double fallback) {
  std::erase_if(values, [](float v) { return !std::isfinite(v); });
  if (values.empty()) return fallback;
  const auto k = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

std::uint32_t Rgb(double r, double g, double b) {
  const auto c = [](double v) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
  };
  return c(r) << 16 | c(g) << 8 | c(b);
}

// u in [0, 1] onto [0, 1]: log and asinh lift the faint outer coma while
// keeping the bright centre from saturating at once (log as DS9 draws it,
// with exponent 1000).
double Stretched(Stretch stretch, double u) {
  switch (stretch) {
    case Stretch::kLinear:
      return u;
    case Stretch::kSqrt:
      return std::sqrt(u);
    case Stretch::kLog:
      return std::log10(1000 * u + 1) / 3;
    case Stretch::kAsinh:
      break;
  }
  constexpr double kSoftening = 10;
  return std::asinh(kSoftening * u) / std::asinh(kSoftening);
}

// Grey between `lo` and `hi`, or blue (below `lo + hi` / 2) through white to
// red, symmetric about the middle; the stretch applies to the distance from
// the middle.
struct ColourScale {
  bool diverging = false;
  double lo = 0;
  double hi = 1;
  Stretch stretch = Stretch::kAsinh;

  std::uint32_t operator()(double v) const {
    if (!std::isfinite(v)) return kBlank;
    if (!diverging) {
      const double grey = 255 * Stretched(stretch, std::clamp((v - lo) / (hi - lo), 0.0, 1.0));
      return Rgb(grey, grey, grey);
    }
    const double t = std::clamp((2 * v - lo - hi) / (hi - lo), -1.0, 1.0);
    const double u = std::copysign(Stretched(stretch, std::abs(t)), t);
    static constexpr std::array<std::array<double, 3>, 5> kStops = {
        {{33, 102, 172}, {146, 197, 222}, {247, 247, 247}, {244, 165, 130}, {178, 24, 43}}};
    const double at = (u + 1) * 2;  // 0 .. 4 over the stops
    const auto i = static_cast<std::size_t>(std::min(3.0, std::floor(at)));
    const double f = at - static_cast<double>(i);
    const auto mix = [&](std::size_t c) { return kStops[i][c] * (1 - f) + kStops[i + 1][c] * f; };
    return Rgb(mix(0), mix(1), mix(2));
  }
};

// The grey limits: the style's, or the central percentile of `values`.
ColourScale GreyScale(const std::vector<float>& values, const DisplayStyle& style) {
  ColourScale scale{false, 0, 1, style.stretch};
  if (style.limits) {
    scale.lo = style.limits->first;
    scale.hi = style.limits->second;
  } else {
    const double tail = (100 - style.percentile) / 200;
    scale.lo = Quantile(values, tail, 0);
    scale.hi = Quantile(values, 1 - tail, 1);
  }
  if (!(scale.hi > scale.lo)) scale.hi = scale.lo + 1;
  return scale;
}

// Symmetric about `centre`: +-`limit` when given, otherwise the percentile
// of |v - centre|, at most `cap`.
ColourScale DivergingScale(const std::vector<float>& values, double centre,
                           std::optional<double> limit, const DisplayStyle& style, double cap) {
  double half = 0;
  if (limit) {
    half = *limit;
  } else {
    std::vector<float> spread;
    spread.reserve(values.size());
    for (float v : values) {
      if (std::isfinite(v)) spread.push_back(static_cast<float>(std::abs(v - centre)));
    }
    half = std::min(Quantile(std::move(spread), style.percentile / 100, 1), cap);
  }
  if (!(half > 0)) half = 1;
  return {true, centre - half, centre + half, style.stretch};
}

CairoSurface PaintPanel(const Panel& panel, const ColourScale& map) {
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, panel.width, panel.height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw DataError("cannot draw the preview");
  }
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get()));
  for (std::int32_t y = 0; y < panel.height; ++y) {
    // Row 0 of the region is the panel's bottom row, as DS9 shows it.
    auto* row = reinterpret_cast<std::uint32_t*>(
        data + stride * static_cast<std::size_t>(panel.height - 1 - y));
    for (std::int32_t x = 0; x < panel.width; ++x) {
      row[x] =
          map(panel.samples[static_cast<std::size_t>(x) +
                            static_cast<std::size_t>(y) * static_cast<std::size_t>(panel.width)]);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v == 0 ? 0.0 : v);  // no "-0"
  return text;
}

// A panel ready to draw: its painted samples, its label and its colour bar.
struct Column {
  CairoSurface painted;
  std::string label;
  ColourScale scale;
  std::string unit;
};

std::array<std::string, 3> TickTexts(const ColourScale& scale) {
  return {Number(scale.lo), Number((scale.lo + scale.hi) / 2), Number(scale.hi)};
}

// Text metrics come from a scratch surface, so the layout can be sized to
// the labels before the canvas exists.
class TextMeasure {
 public:
  TextMeasure()
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1)),
        context_(cairo_create(surface_.get())) {
    cairo_select_font_face(context_.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
  }
  double Width(const std::string& text, double size) const {
    cairo_set_font_size(context_.get(), size);
    cairo_text_extents_t extents;
    cairo_text_extents(context_.get(), ValidUtf8(text).c_str(), &extents);
    return extents.x_advance;
  }

 private:
  CairoSurface surface_;
  CairoContext context_;
};

// The widest text a column holds: its label, its tick values side by side,
// its unit.
std::int32_t ColumnTextWidth(const TextMeasure& measure, const std::string& label,
                             const ColourScale& scale, const std::string& unit) {
  double ticks = 0;
  for (const std::string& t : TickTexts(scale)) ticks += measure.Width(t, kSmallFontSize);
  const double widest = std::max(
      {measure.Width(label, kFontSize), ticks + 3 * 16.0, measure.Width(unit, kSmallFontSize)});
  return static_cast<std::int32_t>(std::ceil(widest)) + 8;
}

void SetRgb(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

// Text with its left (align 0), centre (0.5) or right (1) at x, its
// baseline at y.
void ShowText(cairo_t* cr, double x, double y, const std::string& text, double align) {
  // Text that is not UTF-8 (a Latin-1 OBJECT) would put the drawing in an
  // error state: stray bytes are read as Latin-1.
  const std::string shown = ValidUtf8(text);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, shown.c_str(), &extents);
  cairo_move_to(cr, x - align * extents.x_advance, y);
  cairo_show_text(cr, shown.c_str());
}

// A horizontal colour bar over [x, x + width), its tick values below it and
// the unit below those.
void DrawColourBar(cairo_t* cr, const ColourScale& scale, const std::string& unit, double x,
                   double y, double width) {
  const auto steps = static_cast<std::int32_t>(width);
  for (std::int32_t i = 0; i < steps; ++i) {
    const double v = scale.lo + (scale.hi - scale.lo) * (i + 0.5) / steps;
    SetRgb(cr, scale(v));
    cairo_rectangle(cr, x + i, y, 1, kBarHeight);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, x + 0.5, y + 0.5, width - 1, kBarHeight - 1);
  cairo_stroke(cr);
  cairo_set_font_size(cr, kSmallFontSize);
  const std::array<std::string, 3> ticks = TickTexts(scale);
  for (int t = 0; t < 3; ++t) {
    const double at = x + (width - 1) * t / 2.0 + 0.5;
    cairo_move_to(cr, at, y + kBarHeight);
    cairo_line_to(cr, at, y + kBarHeight + 4);
    cairo_stroke(cr);
    ShowText(cr, at, y + kBarHeight + 17, ticks[static_cast<std::size_t>(t)], t / 2.0);
  }
  ShowText(cr, x + width / 2, y + kBarHeight + 35, unit, 0.5);
}

// An arrow from (x, y) along the unit vector (dx, dy) (cairo's y down),
// with `letter` beyond its head; outlined so it shows on white and black.
void DrawArrow(cairo_t* cr, double x, double y, double dx, double dy, double length,
               const char* letter) {
  const double hx = x + dx * length, hy = y + dy * length;
  const double head = 7;
  for (int pass = 0; pass < 2; ++pass) {
    cairo_set_line_width(cr, pass == 0 ? 4 : 2);
    if (pass == 0) {
      cairo_set_source_rgb(cr, 0, 0, 0);
    } else {
      cairo_set_source_rgb(cr, 1, 0.85, 0.2);
    }
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, hx, hy);
    cairo_move_to(cr, hx - head * (dx - 0.5 * dy), hy - head * (dy + 0.5 * dx));
    cairo_line_to(cr, hx, hy);
    cairo_line_to(cr, hx - head * (dx + 0.5 * dy), hy - head * (dy - 0.5 * dx));
    cairo_stroke(cr);
  }
  cairo_set_font_size(cr, kFontSize);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, letter, &extents);
  const double tx = hx + dx * 11 - extents.width / 2 - extents.x_bearing;
  const double ty = hy + dy * 11 - extents.height / 2 - extents.y_bearing;
  cairo_move_to(cr, tx, ty);
  cairo_text_path(cr, letter);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 3);
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, 1, 0.85, 0.2);
  cairo_fill(cr);
}

// The longest round length in arcsec not above `target`, and its text.
std::pair<double, std::string> ScaleBarLength(double target) {
  static constexpr std::array<double, 21> kLengths = {0.1,  0.2,  0.5,  1,    2,     5,     10,
                                                      20,   30,   60,   120,  300,   600,   900,
                                                      1200, 1800, 3600, 7200, 18000, 36000, 72000};
  double length = kLengths[0];
  for (double l : kLengths) {
    if (l <= target) length = l;
  }
  char text[32];
  if (length < 60) {
    std::snprintf(text, sizeof text, "%g\xE2\x80\xB3", length);  // seconds of arc
  } else if (length < 3600) {
    std::snprintf(text, sizeof text, "%g\xE2\x80\xB2", length / 60);  // minutes
  } else {
    std::snprintf(text, sizeof text, "%g\xC2\xB0", length / 3600);  // degrees
  }
  return {length, text};
}

// The N/E compass in the panel's top right corner and the scale bar in its
// bottom left, for a panel at (left, top) of `width` x `height` PNG pixels
// showing `pixel_size` PNG pixels per frame pixel.
void DrawSkyMarks(cairo_t* cr, const SkyCompass& sky, double left, double top, double width,
                  double height, double pixel_size) {
  if (std::min(width, height) < 96) return;  // too small to carry them legibly
  const double length = std::min(34.0, std::min(width, height) / 6);
  const double ox = left + width - length - 24, oy = top + length + 24;
  // Pixel y runs up the display; cairo's y runs down.
  DrawArrow(cr, ox, oy, sky.north_x, -sky.north_y, length, "N");
  DrawArrow(cr, ox, oy, sky.east_x, -sky.east_y, length, "E");

  const double pixels_per_arcsec = pixel_size / sky.arcsec_per_pixel;
  if (!(pixels_per_arcsec > 0) || !std::isfinite(pixels_per_arcsec)) return;
  const auto [arcsec, text] = ScaleBarLength(width / 4 / pixels_per_arcsec);
  const double bar = arcsec * pixels_per_arcsec;
  if (bar < 4 || bar > width - 24) return;
  const double x = left + 12, y = top + height - 14;
  for (int pass = 0; pass < 2; ++pass) {
    cairo_set_line_width(cr, pass == 0 ? 5 : 2);
    if (pass == 0) {
      cairo_set_source_rgb(cr, 0, 0, 0);
    } else {
      cairo_set_source_rgb(cr, 1, 0.85, 0.2);
    }
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + bar, y);
    cairo_stroke(cr);
  }
  cairo_set_font_size(cr, kSmallFontSize);
  cairo_move_to(cr, x, y - 7);
  cairo_text_path(cr, text.c_str());
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 3);
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, 1, 0.85, 0.2);
  cairo_fill(cr);
}

// The canvas: the caption line, then each column's label, panel and colour
// bar; the sky marks on the first panel.
std::vector<unsigned char> DrawFigure(const PreviewLayout& layout, const FrameCaption& caption,
                                      const std::vector<Column>& columns) {
  const CairoSurface canvas(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.width, layout.height));
  const CairoContext context(cairo_create(canvas.get()));
  cairo_t* cr = context.get();
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) throw DataError("cannot draw the preview");
  SetRgb(cr, kCanvas);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
  cairo_set_font_size(cr, kFontSize);
  ShowText(cr, kGap, kCaptionHeight - 8, caption.Line(), 0);
  for (std::size_t p = 0; p < columns.size(); ++p) {
    const Column& column = columns[p];
    const auto left = layout.Left(static_cast<int>(p));
    const double middle = left + layout.panel_width / 2.0;
    cairo_save(cr);
    cairo_translate(cr, left, layout.top);
    cairo_scale(cr, layout.scale, layout.scale);
    cairo_set_source_surface(cr, column.painted.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
    cairo_set_font_size(cr, kFontSize);
    ShowText(cr, middle, layout.top - 8, column.label, 0.5);
    const double bar_width = std::min<double>(layout.column_width - 16, 360);
    DrawColourBar(cr, column.scale, column.unit, middle - bar_width / 2,
                  layout.top + layout.panel_height + 8, bar_width);
  }
  if (caption.compass && !columns.empty()) {
    DrawSkyMarks(cr, *caption.compass, layout.Left(0), layout.top, layout.panel_width,
                 layout.panel_height, static_cast<double>(layout.scale) / layout.factor);
  }
  return SurfacePngBytes(canvas.get());
}

// The layout for `columns` panels of `region`, wide enough for each
// column's texts and the caption.
PreviewLayout LayOutFor(const PreviewRegion& region, const FrameCaption& caption,
                        const std::vector<std::string>& labels,
                        const std::vector<ColourScale>& scales,
                        const std::vector<std::string>& units) {
  const TextMeasure measure;
  std::int32_t column = 0;
  for (std::size_t p = 0; p < labels.size(); ++p) {
    column = std::max(column, ColumnTextWidth(measure, labels[p], scales[p], units[p]));
  }
  const int count = static_cast<int>(labels.size());
  PreviewLayout layout = LayOutPreview(region, count, column);
  const auto caption_width =
      static_cast<std::int32_t>(std::ceil(measure.Width(caption.Line(), kFontSize))) + 2 * kGap;
  layout.width = std::max(layout.width, caption_width);
  return layout;
}

}  // namespace

PreviewRegion PreviewCrop(std::int32_t width, std::int32_t height, std::int32_t cx, std::int32_t cy,
                          std::int32_t radius, bool full) {
  const PreviewRegion whole{0, 0, width, height};
  if (full) return whole;
  const std::int64_t reach = std::int64_t{std::max(radius, 0)} + std::max(16, radius / 4);
  const std::int64_t x0 = std::max<std::int64_t>(0, cx - reach);
  const std::int64_t y0 = std::max<std::int64_t>(0, cy - reach);
  const std::int64_t x1 = std::min<std::int64_t>(width - 1, cx + reach);
  const std::int64_t y1 = std::min<std::int64_t>(height - 1, cy + reach);
  if (x1 < x0 || y1 < y0) return whole;
  return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
          static_cast<std::int32_t>(x1 - x0 + 1), static_cast<std::int32_t>(y1 - y0 + 1)};
}

std::int32_t PreviewLayout::Left(int panel) const {
  return kGap + panel * (column_width + kGap) + (column_width - panel_width) / 2;
}

PreviewLayout LayOutPreview(const PreviewRegion& region, int panels, std::int32_t min_column) {
  PreviewLayout layout;
  const std::int32_t side = std::max(region.width, region.height);
  layout.factor = (side + kMaxPreviewPanel - 1) / kMaxPreviewPanel;
  const std::int32_t reduced = (side + layout.factor - 1) / layout.factor;
  layout.scale = std::max(1, kMinPanelSide / reduced);
  layout.panel_width = (region.width + layout.factor - 1) / layout.factor * layout.scale;
  layout.panel_height = (region.height + layout.factor - 1) / layout.factor * layout.scale;
  layout.column_width = std::max(layout.panel_width, min_column);
  layout.top = kCaptionHeight + kLabelHeight;
  layout.width = panels * layout.column_width + (panels + 1) * kGap;
  layout.height = layout.top + layout.panel_height + kBarBlock + kGap;
  return layout;
}

std::vector<unsigned char> EncodePreviewPng(const FloatImage& source, const FrameSamples& model,
                                            const PreviewRegion& region,
                                            const FrameCaption& caption,
                                            const DisplayStyle& style) {
  const std::int32_t factor = LayOutPreview(region).factor;
  // Outside the model (where it is 0) the residual and ratio mean nothing.
  const auto frame = [&](std::size_t i) { return source.samples[i]; };
  const auto shown_model = [&](std::size_t i) { return model[i] != 0.0f ? model[i] : kNaN; };
  const auto residual = [&](std::size_t i) {
    return model[i] != 0.0f ? ResidualSample(source.samples[i], model[i]) : kNaN;
  };
  // Where the model is not positive (the sky of a sky-subtracted frame) the
  // ratio's sign and size say nothing about the coma.
  const auto ratio = [&](std::size_t i) {
    return model[i] > 0.0f ? RatioSample(source.samples[i], model[i]) : kNaN;
  };
  const std::array<Panel, 4> panels = {Reduce(frame, source.width, region, factor),
                                       Reduce(shown_model, source.width, region, factor),
                                       Reduce(residual, source.width, region, factor),
                                       Reduce(ratio, source.width, region, factor)};
  const ColourScale grey = GreyScale(panels[0].samples, style);
  const std::vector<ColourScale> scales = {
      grey, grey,
      DivergingScale(panels[2].samples, 0, style.residual_limit, style,
                     std::numeric_limits<double>::infinity()),
      // Where the model nears 0 (the sky of a sky-subtracted frame) the ratio
      // runs wild: beyond 1 +- 1 it says nothing the residual does not.
      DivergingScale(panels[3].samples, 1, std::nullopt, style, 1)};
  const std::string unit = caption.unit.empty() ? "no unit (BUNIT not set)" : caption.unit;
  const std::vector<std::string> labels = {"frame", "model", "residual: frame \xE2\x88\x92 model",
                                           "ratio: frame \xC3\xB7 model"};
  const std::vector<std::string> units = {unit, unit, unit, "ratio"};
  const PreviewLayout layout = LayOutFor(region, caption, labels, scales, units);

  std::vector<Column> columns;
  for (std::size_t p = 0; p < 4; ++p) {
    columns.push_back({PaintPanel(panels[p], scales[p]), labels[p], scales[p], units[p]});
  }
  return DrawFigure(layout, caption, columns);
}

std::vector<unsigned char> EncodeImagePng(const FloatImage& image, const ResultPanel& result,
                                          const FrameCaption& caption, const DisplayStyle& style) {
  const PreviewRegion whole{0, 0, image.width, image.height};
  const auto value = [&](std::size_t i) { return image.samples[i]; };
  const Panel panel = Reduce(value, image.width, whole, LayOutPreview(whole, 1).factor);
  const ColourScale scale = result.diverging
                                ? DivergingScale(panel.samples, result.centre, style.residual_limit,
                                                 style, std::numeric_limits<double>::infinity())
                                : GreyScale(panel.samples, style);
  const std::string unit = result.unit.empty() ? "no unit (BUNIT not set)" : result.unit;
  const PreviewLayout layout = LayOutFor(whole, caption, {result.label}, {scale}, {unit});
  std::vector<Column> columns;
  columns.push_back({PaintPanel(panel, scale), result.label, scale, unit});
  return DrawFigure(layout, caption, columns);
}

SheetFrame SheetResidual(const FloatImage& source, const FrameSamples& model,
                         const PreviewRegion& region, std::string name, std::string date_obs) {
  const std::int32_t side = std::max(region.width, region.height);
  const std::int32_t factor = std::max(1, (side + kSheetThumbnail - 1) / kSheetThumbnail);
  const auto residual = [&](std::size_t i) {
    return model[i] != 0.0f ? ResidualSample(source.samples[i], model[i]) : kNaN;
  };
  Panel panel = Reduce(residual, source.width, region, factor);
  return {panel.width,     panel.height,        std::move(panel.samples),
          std::move(name), std::move(date_obs), ""};
}

std::vector<unsigned char> EncodeContactSheet(const std::vector<SheetFrame>& frames,
                                              const std::string& unit, const DisplayStyle& style) {
  if (frames.empty()) throw DataError("no frame for the contact sheet");
  std::vector<float> all;
  std::int32_t cell_w = 0, cell_h = 0;
  for (const SheetFrame& f : frames) {
    all.insert(all.end(), f.samples.begin(), f.samples.end());
    cell_w = std::max(cell_w, f.width);
    cell_h = std::max(cell_h, f.height);
  }
  // Small thumbnails are enlarged by a whole factor, as the preview's panels.
  const std::int32_t scale = std::max(1, 160 / std::max(cell_w, cell_h));
  const ColourScale map =
      DivergingScale(all, 0, style.residual_limit, style, std::numeric_limits<double>::infinity());
  all = {};
  const std::string shown_unit = unit.empty() ? "no unit (BUNIT not set)" : unit;
  const TextMeasure measure;
  double text = ColumnTextWidth(measure, "", map, shown_unit);
  for (const SheetFrame& f : frames) {
    text = std::max({text, measure.Width(f.name, kSmallFontSize) + 8,
                     measure.Width(f.date_obs, kSmallFontSize) + 8});
  }
  const std::int32_t column = std::max(cell_w * scale, static_cast<std::int32_t>(std::ceil(text)));
  const auto count = static_cast<std::int32_t>(frames.size());
  const std::int32_t columns = std::min<std::int32_t>(count, std::max(1, 1200 / (column + kGap)));
  const std::int32_t rows = (count + columns - 1) / columns;
  constexpr std::int32_t kNameHeight = 36;  // the name and the date above each frame
  const std::int32_t row_height = kNameHeight + cell_h * scale + kGap;
  const std::int32_t width = std::max(columns * (column + kGap) + kGap, 2 * kGap + 380);
  const std::int32_t height = kCaptionHeight + rows * row_height + kBarBlock + kGap;

  const CairoSurface canvas(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  const CairoContext context(cairo_create(canvas.get()));
  cairo_t* cr = context.get();
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) throw DataError("cannot draw the contact sheet");
  SetRgb(cr, kCanvas);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
  cairo_set_font_size(cr, kFontSize);
  ShowText(cr, kGap, kCaptionHeight - 8,
           "residual: frame \xE2\x88\x92 model, " + std::to_string(count) +
               (count == 1 ? " frame" : " frames") + ", one scale",
           0);
  for (std::int32_t i = 0; i < count; ++i) {
    const SheetFrame& f = frames[static_cast<std::size_t>(i)];
    const double left = kGap + (i % columns) * (column + kGap);
    const double top = kCaptionHeight + (i / columns) * row_height;
    const double middle = left + column / 2.0;
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
    cairo_set_font_size(cr, kSmallFontSize);
    ShowText(cr, middle, top + 14, f.name, 0.5);
    ShowText(cr, middle, top + 30, f.date_obs, 0.5);
    const CairoSurface painted = PaintPanel({f.width, f.height, f.samples}, map);
    cairo_save(cr);
    cairo_translate(cr, middle - f.width * scale / 2.0, top + kNameHeight);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, painted.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  DrawColourBar(cr, map, shown_unit, kGap, kCaptionHeight + rows * row_height + 4, 360);
  return SurfacePngBytes(canvas.get());
}
