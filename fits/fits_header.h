// FITS header cards as text: what an output inherits from its input's header,
// and the checksums of the FITS standard's ones' complement arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kCardLength = 80;
inline constexpr std::size_t kFitsBlock = 2880;

// The keyword of an 80-character card, without trailing blanks.
std::string CardKeyword(const std::string& cards, std::size_t offset);

// `header` (80-character cards, no END) with what would make an output fail
// verification cleaned: bytes outside printable ASCII replaced by '?', and
// dropped: a card whose name is not a keyword's, whose value cannot be read,
// a numeric WCS or date keyword (CRVALn, EQUINOX, EPOCH, MJD-OBS, ...) that
// is not a number, a string one (CTYPEn, OBJECT, DATE-OBS, ...) that is not a
// string, the second card of a keyword, and the CONTINUE cards of any card
// dropped. Each change is described in `fixes` (naming the card) when given.
std::string CleanedCards(const std::string& header, std::vector<std::string>* fixes);

// The cards of `header` (80-character cards, no END) that an image made from
// it keeps: all but those describing the stored data (SIMPLE, XTENSION,
// BITPIX, NAXISn, EXTEND, PCOUNT, GCOUNT, BSCALE, BZERO, BLANK, DATAMIN,
// DATAMAX, INHERIT, DATE, checksums, tile-compression, its scaling and table keywords) and
// those named in `replaced`, cleaned as by CleanedCards, with the CONTINUE cards of any card left
// out. EPOCH becomes EQUINOX, its current name.
std::string InheritedCards(const std::string& header, const std::vector<std::string>& replaced);

// The texts of the HISTORY cards for one record: printable ASCII (other bytes
// written as \xNN), broken at spaces into pieces that fit a card, a word
// longer than a card (a long path) on cards of its own.
std::vector<std::string> HistoryCardTexts(const std::string& text);

// Ones' complement sum of big-endian 32-bit words, as CHECKSUM and DATASUM
// use it.
std::uint32_t AddOnesComplement(std::uint32_t a, std::uint32_t b);
std::uint32_t BigEndianWordSum(const unsigned char* bytes, std::size_t size);  // size % 4 == 0
// The sum of single-precision samples as stored in FITS: each sample is one
// big-endian word whose value is its bit pattern.
std::uint32_t FloatDataSum(const float* samples, std::size_t count);
