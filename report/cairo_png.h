// Cairo objects owned once, and a surface's PNG bytes in memory, for the
// preview and the profile plot.
#pragma once

#include <cairo.h>

#include <memory>
#include <vector>

struct CairoSurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoContextRelease {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;
using CairoContext = std::unique_ptr<cairo_t, CairoContextRelease>;

// Throws DataError when cairo cannot encode the surface.
std::vector<unsigned char> SurfacePngBytes(cairo_surface_t* surface);
