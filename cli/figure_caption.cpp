/*
 * Fills a figure caption from a frame's header: the file name, object, observation date and unit,
 * plus a compass with the pixel scale at the given point when the header's celestial WCS allows.
 */
#include "cli/figure_caption.h"

#include "fits/header_cards.h"
#include "fits/sky_center.h"

FrameCaption CaptionOf(const InputImage& input, const std::string& path, double x, double y) {
  FrameCaption caption;
  const std::size_t slash = path.find_last_of('/');
  // Only '/' is split on, so 'a/b/c.fits' gives 'c.fits'.
  caption.file = slash == std::string::npos ? path : path.substr(slash + 1);
  caption.object = HeaderValue(input.header, "OBJECT").value_or("");
  // Some archives (WISE among them) write DATE_OBS.
  caption.date_obs = HeaderValue(input.header, "DATE-OBS")
                         .value_or(HeaderValue(input.header, "DATE_OBS").value_or(""));
  caption.unit = HeaderValue(input.header, "BUNIT").value_or("");
  if (const auto sky = SkyOrientationAt(input.header, {x, y})) {
    caption.compass =
        SkyCompass{sky->north_x, sky->north_y, sky->east_x, sky->east_y, sky->arcsec_per_pixel};
  }
  return caption;
}
