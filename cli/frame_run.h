// One frame's run, the envelope `comamodel model` runs once and `comamodel
// sequence` once per frame: open every output (so a refused one costs no
// reading), read the frame, find its centre, then render the model, write
// the outputs and put them in place together. The first half and the second
// are apart so that a sequence can find each frame's centre in order (from
// the previous frame's centroid) while the rendering runs in parallel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/run_outputs.h"
#include "engine/coma_core.h"
#include "fits/fits_image.h"
#include "fits/sky_center.h"
#include "imaging/centre.h"
#include "measure/profile_model.h"
#include "measure/sky.h"
#include "report/figure_style.h"
#include "report/preview_png.h"
#include "report/run_summary.h"

// How a frame's centre is given: a position (0-based column and row, real
// or integer) or a sky position, then optionally refined to the nucleus in a
// box of `refine_box` pixels (0: no refinement).
struct CentreRequest {
  std::optional<std::pair<double, double>> position;
  std::optional<SkyPosition> sky;
  std::int32_t refine_box = 0;
};

// The centre found in a frame: the pixel the model is centred on, and the
// sub-pixel position it was put on it from, when there is one.
struct FrameCentre {
  PixelCentre pixel;
  std::optional<std::pair<double, double>> sky_pixel;  // the sky position's pixel
  std::optional<std::pair<double, double>> centroid;   // the refined centroid
  std::optional<std::pair<double, double>> given;      // a --center between pixels
  // The sub-pixel centre: the centroid, the sky position's pixel, the given
  // position, or else the pixel.
  std::pair<double, double> Position() const;
};

// COMA_X, COMA_Y: the pixel every image output names.
std::vector<FitsKeyword> PixelKeywords(PixelCentre pixel);
// COMACENX, COMACENY: the centroid or a given position between pixels, when
// there is one.
std::vector<FitsKeyword> SubPixelKeywords(const FrameCentre& centre);

// Settings shared by every frame of a run.
struct ModelSettings {
  std::int32_t radius = 0;
  float peak = 0.0f;
  // With --peak the centre pixel is the user's, and the residual and ratio
  // keep it; otherwise it is blank there.
  bool peak_given = false;
  bool preview_full = false;
  DisplayStyle display;  // how the preview shows the samples
  ProfileRequest profile;
  // Rings of 40,000 members or more measured whole, not abandoned with 0 as
  // the plug-in does.
  bool full_rings = false;
};

// What is done to a frame before anything is measured: the mask's pixels
// blanked (before the centre is searched), then the sky, taken around the
// centre, subtracted.
struct FramePreparation {
  std::optional<std::string> mask;
  SkyRequest sky;
};

// Where one frame's outputs go, each when asked; `region` is the DS9
// region file of --region-out.
struct ModelPaths {
  std::optional<std::string> model, residual, ratio, profile, preview, plot, region;
};
// Each asked-for output with the option that names it, in the order opened.
std::vector<std::pair<const char*, std::string>> NamedOutputs(const ModelPaths& paths);

// The frame's file and the HDU chosen in its name or by --hdu.
struct FrameInput {
  std::string path;
  std::optional<std::int32_t> hdu;
  std::string extname;  // an HDU chosen by name
};

// Reads the frame (HDU `hdu`, or the one named `extname`, when given).
// Throws UsageError for --hdu with a raw image, DataError for a file that is
// not an image.
InputImage ReadFrame(const InputFile& file, std::optional<std::int32_t> hdu,
                     const std::string& extname = "", bool in_place = false);

// The frame as the engine reads it: its samples in memory, or where its file
// holds them when it was read in place.
SourceImage FrameSource(const InputImage& input);

// The centre of `input` (read from the file `name`). Throws DataError when
// the sky position has no pixel or no nucleus stands out in the box.
FrameCentre FindFrameCentre(const InputImage& input, const std::string& name,
                            const CentreRequest& request);

// A frame between the two halves: its outputs open, its samples read, its
// centre found.
struct OpenedFrame {
  std::string name;
  RunOutputs outputs;
  struct Opened {
    files::Output* model = nullptr;
    files::Output *residual = nullptr, *ratio = nullptr, *profile = nullptr, *preview = nullptr,
                  *plot = nullptr, *region = nullptr;
  } opened;
  std::vector<std::string> files;  // the output paths, in the order opened
  InputImage input;                // masked and sky-subtracted once opened
  FrameCentre centre;
  FramePreparation preparation;
  std::optional<SkyModel> sky;
  std::size_t masked = 0;  // pixels the mask blanked
  OpenedFrame(const std::string& path, bool force) : name(path), outputs(path, force) {}
};

// Finds a frame's centre once it is read and masked.
using CentreFinder = std::function<FrameCentre(const InputImage& input, const std::string& name)>;

// Blanks the mask's pixels of `input` (read from the file, checked against
// the frame's size); returns how many. Throws UsageError for a mask of
// another size, DataError for one that cannot be read.
std::size_t MaskFrame(InputImage& input, const FramePreparation& preparation);

// The first half: opens the outputs of `paths`, reads the frame, masks it,
// finds its centre (with `find`, or FindFrameCentre with `request`) and
// takes the sky off. Throws UsageError or DataError, having written nothing.
// With `may_read_in_place`, which promises that the caller reads no sample
// of the frame itself and asks FinishFrame for no sheet, a frame that no
// step needs in memory (no mask, sky, refinement, finder or preview) is read
// in place (InputImage::stored).
std::unique_ptr<OpenedFrame> OpenFrame(const FrameInput& input, const CentreRequest& request,
                                       const ModelPaths& paths, bool force,
                                       const FramePreparation& preparation,
                                       const CentreFinder& find = nullptr,
                                       bool may_read_in_place = false);

// The second half: renders the model, writes every output and puts them all
// in place; with `sheet`, also gives the frame's residual for a contact
// sheet. Returns what the summary reports; throws, having changed no file.
RunSummary FinishFrame(OpenedFrame& frame, const ModelSettings& settings,
                       SheetFrame* sheet = nullptr);
