/*
 * Classifies paths by their endings, ignoring case. FitsEncodingFor looks only at a final .gz or
 * .fz. HasFitsName and FitsStem first drop one compression suffix through Uncompressed and then
 * one FITS extension through WithoutFitsExtension.
 */
#include "fits/fits_names.h"

#include <cctype>
#include <filesystem>
#include <string_view>

namespace {

constexpr std::string_view kFitsExtensions[] = {".fits", ".fit", ".fts"};

// Compares the last suffix.size() bytes one by one after tolower. A text shorter than the suffix
// never matches, so "gz" alone does not end with ".gz".
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(suffix[i]))) {
      return false;
    }
  }
  return true;
}

// `name` without its compression suffix.
std::string_view Uncompressed(std::string_view name) {
  // Both suffixes are three characters long, hence the fixed 3. Only one is removed, so
  // "a.fits.gz.gz" gives "a.fits.gz".
  if (EndsWithNoCase(name, ".gz") || EndsWithNoCase(name, ".fz")) name.remove_suffix(3);
  return name;
}

std::string_view WithoutFitsExtension(std::string_view name) {
  for (const std::string_view extension : kFitsExtensions) {
    if (EndsWithNoCase(name, extension)) {
      // The first extension that matches is removed, and only that one.
      name.remove_suffix(extension.size());
      break;
    }
  }
  return name;
}

}  // namespace

FitsEncoding FitsEncodingFor(const std::string& path) {
  if (EndsWithNoCase(path, ".gz")) return FitsEncoding::kGzip;
  if (EndsWithNoCase(path, ".fz")) return FitsEncoding::kTiled;
  return FitsEncoding::kPlain;
}

bool HasFitsName(const std::string& path) {
  const std::string_view name = Uncompressed(path);
  // A FITS extension was present exactly when removing it changed the length. For example,
  // "x.FIT.gz" becomes "x.FIT" and then "x", so this returns true.
  return WithoutFitsExtension(name).size() != name.size();
}

bool HasRawName(const std::string& path) { return EndsWithNoCase(path, ".f32"); }

std::string FitsStem(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return std::string(WithoutFitsExtension(Uncompressed(name)));
}
