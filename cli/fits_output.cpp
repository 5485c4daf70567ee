#include "fits_output.h"

#include <iostream>
#include <vector>

#include "commands.h"
#include "fits/fits_header.h"
#include "imaging/safe_text.h"
#include "report/run_summary.h"

void WriteFits(files::Output& out, std::int32_t width, std::int32_t height, const float* samples,
               const FitsHeader& header) {
  OutputSink sink(out);
  WriteFitsImage(sink, FitsEncodingFor(out.path()), width, height, samples, header);
}

std::string MadeFrom(const std::string& input, const InputImage& image) {
  return std::string(ToolVersion()) + " from " + input +
         (image.header.empty() ? std::string(" (raw image)") : " HDU " + std::to_string(image.hdu));
}

void WarnOfHeaderFixes(const InputImage& input) {
  std::vector<std::string> fixes;
  CleanedCards(input.header, &fixes);
  if (const std::string text = HeaderFixesText(fixes); !text.empty()) {
    std::cerr << "comamodel: " << OneLine(text) << '\n';
  }
}
