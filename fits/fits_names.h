// What a file's name says about it, the one place these rules live: FITS
// names end .fits, .fit or .fts, any case, and then .gz (gzip-compressed as
// a whole) or .fz (tile-compressed); the raw image of the reference host ends
// .f32.
#pragma once

#include <string>

enum class FitsEncoding {
  kPlain,  // a BITPIX -32 primary HDU
  kGzip,   // the same, gzip-compressed as a whole (names ending .gz)
  kTiled,  // a lossless tile-compressed image extension (names ending .fz)
};
FitsEncoding FitsEncodingFor(const std::string& path);

// A FITS extension, optionally followed by a compression suffix.
bool HasFitsName(const std::string& path);
// .f32, with no compression suffix.
bool HasRawName(const std::string& path);

// The file name without its folder, compression suffix and FITS extension
// ("night/c-001.fits.fz" gives "c-001").
std::string FitsStem(const std::string& path);
