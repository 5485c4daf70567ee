/*
 * Encodes a cairo surface as PNG into a byte vector in memory: cairo's PNG stream writer calls
 * AppendBytes for each chunk, and any failure becomes a DataError.
 */
#include "report/cairo_png.h"

#include <new>

#include "imaging/data_error.h"

namespace {

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<unsigned char>*>(closure);
  // No C++ exception may unwind through cairo's C frames.
  try {
    out->insert(out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    // Returning this status makes cairo abort the stream write, so SurfacePngBytes then throws.
    return CAIRO_STATUS_NO_MEMORY;
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::vector<unsigned char> SurfacePngBytes(cairo_surface_t* surface) {
  std::vector<unsigned char> bytes;
  // Flushing first makes drawing still pending reach the pixels that get encoded.
  cairo_surface_flush(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_write_to_png_stream(surface, AppendBytes, &bytes) != CAIRO_STATUS_SUCCESS) {
    throw DataError("cannot encode a PNG image");
  }
  return bytes;
}
