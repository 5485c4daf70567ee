// Where an output came from, recorded the same way in every image the tool
// writes: CREATOR names the tool and its version, COMAIMG what the image
// holds, and the first HISTORY record the input file and HDU it was made from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fits/fits_image.h"

// "comamodel VERSION".
const char* ToolVersion();

// CREATOR, and COMAIMG when `what` is given.
std::vector<FitsKeyword> ProvenanceKeywords(const std::optional<std::string>& what);

// "comamodel VERSION from INPUT HDU N", or "(raw image)" for a raw input.
std::string MadeFrom(const std::string& input, const InputImage& image);
