/*
 * Wraps std::from_chars so that each parser accepts the entire text or returns empty, and allows
 * the optional leading '+' that from_chars itself rejects. The integer and real parsers share
 * WithoutPlus and differ only in the from_chars call and the finiteness check. The formatters fill
 * fixed-size buffers with snprintf or to_chars, and the pixel and position texts print each
 * coordinate twice, 0-based and plus one.
 */
#include "imaging/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// from_chars takes a leading '-' but no '+', and stops at the first character
// that does not belong to the number; both ends are checked here.
std::string_view WithoutPlus(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this, '+-5' would pass as -5; the empty view makes the caller fail.
    if (!text.empty() && text.front() == '-') return {};
  }
  return text;
}

template <typename T>
std::optional<T> ParseWhole(std::string_view text) {
  text = WithoutPlus(text);
  if (text.empty()) return std::nullopt;
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value, 10);
  // Overflow gives result_out_of_range, and trailing text leaves stop short of end; either
  // rejects, so '12abc' and '99999999999' give empty.
  if (ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

// chars_format::general reads no hexadecimal; "inf" and "nan" are not finite.
template <typename T>
std::optional<T> ParseFinite(std::string_view text) {
  text = WithoutPlus(text);
  if (text.empty()) return std::nullopt;
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  return ParseWhole<std::int32_t>(text);
}

std::optional<std::pair<std::int32_t, std::int32_t>> ParseInt32Pair(std::string_view text,
                                                                    char separator) {
  // Splits at the first separator only, so '1x2x3' fails because '2x3' is not an integer.
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  const auto first = ParseInt32(text.substr(0, at));
  const auto second = ParseInt32(text.substr(at + 1));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

std::optional<std::uint64_t> ParseUint64(std::string_view text) {
  if (!text.empty() && text.front() == '-') return std::nullopt;
  return ParseWhole<std::uint64_t>(text);
}

// from_chars rounds the decimal text to the nearest float at once, never
// through a double.
std::optional<float> ParseFiniteFloat(std::string_view text) { return ParseFinite<float>(text); }

std::optional<double> ParseReal(std::string_view text) { return ParseFinite<double>(text); }

std::optional<std::vector<double>> ParseReals(std::string_view text, std::size_t count) {
  std::vector<double> values;
  for (;;) {
    const std::size_t comma = text.find(',');
    // After the last comma find returns npos, and substr(0, npos) takes the rest; an empty field,
    // as in '1,,2', fails ParseReal.
    const auto value = ParseReal(text.substr(0, comma));
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // The count is checked only after every field has parsed: '5,1' with count 3 gives empty.
  if (values.size() != count) return std::nullopt;
  return values;
}

std::string FloatText(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

std::string RealText(double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  // The 32-byte buffer is longer than the 24 characters a shortest double text can take.
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

std::string FixedText(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string PixelText(std::int32_t x, std::int32_t y) {
  // The 1-based coordinate is computed in 64 bits, so 2147483647 + 1 does not overflow.
  return std::to_string(x) + "," + std::to_string(y) + " (DS9 " +
         std::to_string(std::int64_t{x} + 1) + "," + std::to_string(std::int64_t{y} + 1) + ")";
}

std::string PositionText(double x, double y) {
  return FixedText(x, 3) + "," + FixedText(y, 3) + " (DS9 " + FixedText(x + 1, 3) + "," +
         FixedText(y + 1, 3) + ")";
}
