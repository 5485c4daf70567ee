/*
 * Builds the provenance every written image carries: the tool name with its build version, the
 * CREATOR and optional COMAIMG keywords, and the origin text.
 */
#include "cli/provenance.h"

const char* ToolVersion() { return "comamodel " COMAMODEL_VERSION; }

std::vector<FitsKeyword> ProvenanceKeywords(const std::optional<std::string>& what) {
  std::vector<FitsKeyword> keys{Text("CREATOR", ToolVersion(), "program that made this file")};
  if (what) keys.push_back(Text("COMAIMG", *what, "what this image holds"));
  return keys;
}

// An empty header marks a raw input, which has no HDU to name.
std::string MadeFrom(const std::string& input, const InputImage& image) {
  return std::string(ToolVersion()) + " from " + input +
         (image.header.empty() ? std::string(" (raw image)") : " HDU " + std::to_string(image.hdu));
}
