/*
 * Wraps a pending output in a byte sink and writes the image encoded as its path asks, and builds
 * the HISTORY line naming an image's source.
 */
#include "fits_output.h"

#include "commands.h"

void WriteFits(files::Output& out, std::int32_t width, std::int32_t height,
               const ImageSamples& samples, const FitsHeader& header) {
  OutputSink sink(out);
  WriteFitsImage(sink, FitsEncodingFor(out.path()), width, height, samples, header);
}

std::string MadeFrom(const std::string& input, const InputImage& image) {
  // An empty header marks a raw image, which has no HDU to name.
  return std::string(ToolVersion()) + " from " + input +
         (image.header.empty() ? std::string(" (raw image)") : " HDU " + std::to_string(image.hdu));
}
