#include "fits/fits_header.h"

#include <fitsio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string_view>

#include "imaging/safe_text.h"

std::string CardKeyword(const std::string& cards, std::size_t offset) {
  std::string keyword = cards.substr(offset, 8);
  keyword.erase(keyword.find_last_not_of(' ') + 1);
  return keyword;
}

namespace {

bool HasIndexedName(std::string_view keyword, std::string_view stem) {
  if (keyword.size() <= stem.size() || keyword.substr(0, stem.size()) != stem) return false;
  return std::all_of(keyword.begin() + static_cast<std::ptrdiff_t>(stem.size()), keyword.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool DescribesData(std::string_view keyword) {
  // The tile-compression keywords describe the stored data as much as the
  // plain ones: a ZSCALE or ZZERO carried into a compressed output would
  // scale its samples again when read.
  static constexpr std::array<std::string_view, 41> kNames = {
      "SIMPLE",   "XTENSION", "BITPIX",   "NAXIS",    "EXTEND",   "PCOUNT",  "GCOUNT",
      "BSCALE",   "BZERO",    "BLANK",    "DATAMIN",  "DATAMAX",  "INHERIT", "DATE",
      "CHECKSUM", "DATASUM",  "END",      "ZIMAGE",   "ZCMPTYPE", "ZBITPIX", "ZNAXIS",
      "ZSIMPLE",  "ZTENSION", "ZEXTEND",  "ZBLOCKED", "ZPCOUNT",  "ZGCOUNT", "ZHECKSUM",
      "ZDATASUM", "ZQUANTIZ", "ZSCALE",   "ZZERO",    "ZBLANK",   "FZALGOR", "FZTILE",
      "FZQVALUE", "FZQMETHD", "FZDTHRSD", "FZINT",    "FZHSCALE", "FZHSMOOT"};
  if (std::find(kNames.begin(), kNames.end(), keyword) != kNames.end()) return true;
  // A tile-compressed image's header also shows the table that holds it.
  for (std::string_view stem :
       {"NAXIS", "ZNAXIS", "ZTILE", "ZNAME", "ZVAL", "TTYPE", "TFORM", "TUNIT", "TNULL", "TSCAL",
        "TZERO", "TDIM", "TDISP", "TBCOL", "ZFORM", "ZCTYP"}) {
    if (HasIndexedName(keyword, stem)) return true;
  }
  return keyword == "ZDITHER0" || keyword == "ZMASKCMP" || keyword == "TFIELDS" ||
         keyword == "THEAP" || keyword == "ZTHEAP";
}

// The two COMMENT cards cfitsio puts in every header it creates.
bool IsStandardComment(const std::string& card) {
  return card.rfind("COMMENT   FITS (Flexible Image Transport System) format is defined in", 0) ==
             0 ||
         card.rfind("COMMENT   and Astrophysics', volume 376, page 359;", 0) == 0;
}

}  // namespace

namespace {

// A keyword name of the standard's characters: A-Z, 0-9, '-' and '_'
// (blank for commentary cards).
bool ValidKeywordName(std::string_view keyword) {
  return std::all_of(keyword.begin(), keyword.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// `stem` followed by an axis number and an optional alternate-WCS letter.
bool HasAxisName(std::string_view keyword, std::string_view stem) {
  if (keyword.size() <= stem.size() || keyword.substr(0, stem.size()) != stem) return false;
  std::string_view rest = keyword.substr(stem.size());
  if (rest.back() >= 'A' && rest.back() <= 'Z') rest.remove_suffix(1);
  return !rest.empty() &&
         std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// PCi_j and CDi_j, with an optional alternate-WCS letter.
bool IsMatrixName(std::string_view keyword) {
  if (keyword.size() < 5 || (keyword.substr(0, 2) != "PC" && keyword.substr(0, 2) != "CD")) {
    return false;
  }
  const std::size_t bar = keyword.find('_');
  return bar != std::string_view::npos &&
         HasAxisName(keyword.substr(0, bar), keyword.substr(0, 2)) &&
         HasAxisName("X" + std::string(keyword.substr(bar + 1)), "X");
}

// Keywords the standard gives a numeric value.
bool MustBeNumber(std::string_view keyword) {
  for (std::string_view name : {"EQUINOX", "EPOCH", "MJD-OBS", "MJD-AVG", "MJDREF", "LONPOLE",
                                "LATPOLE", "RESTFRQ", "RESTFREQ", "RESTWAV", "VELOSYS"}) {
    if (keyword == name) return true;
  }
  for (std::string_view stem : {"CRVAL", "CRPIX", "CDELT", "CROTA"}) {
    if (HasAxisName(keyword, stem)) return true;
  }
  return IsMatrixName(keyword);
}

// Keywords the standard gives a string value.
bool MustBeString(std::string_view keyword) {
  for (std::string_view name :
       {"RADESYS", "RADECSYS", "DATE-OBS", "OBJECT", "TELESCOP", "INSTRUME", "OBSERVER", "ORIGIN",
        "BUNIT", "EXTNAME", "AUTHOR", "REFERENC", "TIMESYS", "SPECSYS", "WCSNAME"}) {
    if (keyword == name) return true;
  }
  return HasAxisName(keyword, "CTYPE") || HasAxisName(keyword, "CUNIT");
}

}  // namespace

std::string CleanedCards(const std::string& header, std::vector<std::string>* fixes) {
  const auto fix = [fixes](const std::string& text) {
    if (fixes != nullptr) fixes->push_back(text);
  };
  std::set<std::string> seen;
  std::string cleaned;
  bool previous_kept = false;
  for (std::size_t at = 0; at + kCardLength <= header.size(); at += kCardLength) {
    std::string card = header.substr(at, kCardLength);
    const std::string keyword = CardKeyword(header, at);
    bool replaced = false;
    for (char& c : card) {
      if (c < 0x20 || c > 0x7E) {
        c = '?';
        replaced = true;
      }
    }
    const auto keep = [&] {
      if (replaced) fix(keyword + ": bytes outside printable ASCII replaced by '?'");
      cleaned += card;
    };
    if (keyword == "CONTINUE") {
      if (previous_kept) keep();
      continue;
    }
    previous_kept = false;
    if (!ValidKeywordName(keyword)) {
      fix("a card named '" + PrintableAscii(keyword) + "' (not a keyword name) dropped");
      continue;
    }
    if (card.compare(8, 2, "= ") == 0) {
      std::array<char, FLEN_VALUE> value{};
      std::array<char, FLEN_COMMENT> comment{};
      char type = 0;
      int status = 0;
      if (fits_parse_value(card.data(), value.data(), comment.data(), &status) ||
          (value[0] != '\0' && fits_get_keytype(value.data(), &type, &status))) {
        fits_clear_errmsg();
        fix(keyword + ": a value that cannot be read, dropped");
        continue;
      }
      if (MustBeNumber(keyword) && type != 'I' && type != 'F') {
        fix(keyword + ": not a number, dropped");
        continue;
      }
      if (MustBeString(keyword) && type != 'C') {
        fix(keyword + ": not a string, dropped");
        continue;
      }
      if (!seen.insert(keyword).second) {
        fix(keyword + ": a second card dropped");
        continue;
      }
    }
    keep();
    previous_kept = true;
  }
  return cleaned;
}

std::string InheritedCards(const std::string& input_header,
                           const std::vector<std::string>& replaced) {
  // What an output could not carry as it was is cleaned first.
  const std::string header = CleanedCards(input_header, nullptr);
  bool has_equinox = false;
  for (std::size_t at = 0; at + kCardLength <= header.size(); at += kCardLength) {
    has_equinox = has_equinox || CardKeyword(header, at) == "EQUINOX";
  }
  std::string kept;
  // CONTINUE cards carry on the long string of the card before them: they go
  // where that card goes, else a reader would glue them onto another one.
  bool previous_kept = false;
  for (std::size_t at = 0; at + kCardLength <= header.size(); at += kCardLength) {
    const std::string keyword = CardKeyword(header, at);
    if (keyword == "CONTINUE") {
      if (previous_kept) kept += header.substr(at, kCardLength);
      continue;
    }
    previous_kept = false;
    if (keyword == "EPOCH") {
      // The deprecated name of EQUINOX, with the same value: kept under the
      // current name unless EQUINOX is there too.
      if (!has_equinox) kept += "EQUINOX " + header.substr(at + 8, kCardLength - 8);
      continue;
    }
    if (DescribesData(keyword)) continue;
    if (std::find(replaced.begin(), replaced.end(), keyword) != replaced.end()) continue;
    const std::string card = header.substr(at, kCardLength);
    if (IsStandardComment(card)) continue;
    kept += card;
    previous_kept = true;
  }
  return kept;
}

std::vector<std::string> HistoryCardTexts(const std::string& text) {
  constexpr std::size_t kWidth = kCardLength - 8;
  const std::string printable = PrintableAscii(text);
  std::vector<std::string> cards;
  std::string line;
  std::size_t at = 0;
  while (at < printable.size()) {
    if (printable[at] == ' ') {
      ++at;
      continue;
    }
    const std::size_t end = std::min(printable.find(' ', at), printable.size());
    const std::string word = printable.substr(at, end - at);
    at = end;
    if (word.size() > kWidth) {
      // A word longer than a card, such as a long path: on cards of its own.
      if (!line.empty()) cards.push_back(line);
      line.clear();
      for (std::size_t k = 0; k < word.size(); k += kWidth) cards.push_back(word.substr(k, kWidth));
    } else if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() <= kWidth) {
      line += ' ' + word;
    } else {
      cards.push_back(line);
      line = word;
    }
  }
  if (!line.empty() || cards.empty()) cards.push_back(line);
  return cards;
}

std::uint32_t AddOnesComplement(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return static_cast<std::uint32_t>((sum & 0xffffffffu) + (sum >> 32));
}

namespace {
std::uint32_t Fold(std::uint64_t sum) {
  while (sum >> 32) sum = (sum & 0xffffffffu) + (sum >> 32);
  return static_cast<std::uint32_t>(sum);
}
}  // namespace

std::uint32_t BigEndianWordSum(const unsigned char* bytes, std::size_t size) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    sum += std::uint32_t{bytes[i]} << 24 | std::uint32_t{bytes[i + 1]} << 16 |
           std::uint32_t{bytes[i + 2]} << 8 | bytes[i + 3];
  }
  return Fold(sum);
}

std::uint32_t FloatDataSum(const float* samples, std::size_t count) {
  // Up to 2^32 words of at most 2^32 - 1 each fit in 64 bits; fold in blocks
  // so that any count is safe.
  std::uint32_t total = 0;
  constexpr std::size_t kBlock = std::size_t{1} << 30;
  for (std::size_t first = 0; first < count; first += kBlock) {
    const std::size_t n = std::min(kBlock, count - first);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, samples + first + i, sizeof bits);
      sum += bits;
    }
    total = AddOnesComplement(total, Fold(sum));
  }
  return total;
}
