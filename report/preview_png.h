// The figures of a frame's result for a report: frame | model | residual |
// ratio side by side, one enhancement, or a contact sheet of a sequence's
// residuals. Each panel has its label above and its colour bar with the unit
// below; the first panel carries the N/E compass and an arcsec scale bar
// when the frame has a celestial WCS. Row 0 is at the bottom, as DS9 shows a
// frame; the compass, not the layout, says where north is. Grey panels use
// the chosen stretch; signed results a blue-white-red map symmetric about 0
// (the ratio about 1, shown where the model is positive). Blank samples and
// the area outside the model are green, a colour no value takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "report/figure_style.h"

// The part of the frame the panels show.
struct PreviewRegion {
  std::int32_t x = 0;  // first column and row, 0-based
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The disc of radius R around the centre plus a margin, clipped to the
// frame; the whole frame when `full`, and when that square misses it.
PreviewRegion PreviewCrop(std::int32_t width, std::int32_t height, std::int32_t cx, std::int32_t cy,
                          std::int32_t radius, bool full);

// Where the panels lie in the PNG. A region over kMaxPreviewPanel samples
// on a side is reduced by an integer factor (means of each block's finite
// samples); a small one is enlarged by an integer scale. Each panel is
// centred in a column at least `min_column` wide, so its labels fit.
struct PreviewLayout {
  std::int32_t factor = 1;       // region samples per panel pixel, each way
  std::int32_t scale = 1;        // PNG pixels per panel pixel, each way
  std::int32_t panel_width = 0;  // in PNG pixels
  std::int32_t panel_height = 0;
  std::int32_t column_width = 0;  // the panel and its labels
  std::int32_t top = 0;           // first PNG row of the panels, below the labels
  std::int32_t width = 0;         // of the PNG
  std::int32_t height = 0;
  std::int32_t Left(int panel) const;  // first PNG column of panel 0, 1, ...
};
inline constexpr std::int32_t kMaxPreviewPanel = 512;
PreviewLayout LayOutPreview(const PreviewRegion& region, int panels = 4,
                            std::int32_t min_column = 0);

// How an enhancement's result is shown: grey, or diverging about `centre`
// when the result is signed (a gradient, a log ratio: about 0) or a ratio
// (about 1).
struct ResultPanel {
  std::string label;  // the method and every parameter
  std::string unit;   // of the colour bar
  bool diverging = false;
  double centre = 0;
};

// One panel of the whole `image`, for results that have no model beside
// them. Throws DataError.
std::vector<unsigned char> EncodeImagePng(const FloatImage& image, const ResultPanel& panel,
                                          const FrameCaption& caption, const DisplayStyle& style);

// The PNG file's bytes for `source` and its `model` (same size) over
// `region`. Throws DataError.
std::vector<unsigned char> EncodePreviewPng(const FloatImage& source, const FrameSamples& model,
                                            const PreviewRegion& region,
                                            const FrameCaption& caption, const DisplayStyle& style);

// One frame of a contact sheet: its residual (frame - model, blank outside
// the model) over `region`, reduced to at most kSheetThumbnail pixels a side,
// and what names it.
struct SheetFrame {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> samples;  // row 0 is the region's first row
  std::string name;
  std::string date_obs;
  std::string unit;  // BUNIT
};
inline constexpr std::int32_t kSheetThumbnail = 256;
SheetFrame SheetResidual(const FloatImage& source, const FrameSamples& model,
                         const PreviewRegion& region, std::string name, std::string date_obs);

// Every frame's residual in a grid, in the order given, all on one
// diverging scale (from the style over all frames' samples), one colour bar
// in `unit`. Throws DataError.
std::vector<unsigned char> EncodeContactSheet(const std::vector<SheetFrame>& frames,
                                              const std::string& unit, const DisplayStyle& style);
