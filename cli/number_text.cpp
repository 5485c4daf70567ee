/*
 * Turns command-line text into numbers, accepting a value only when the whole text is one decimal
 * number in range. Each parser returns an empty optional on any failure rather than throwing. The
 * integer parsers share ParseWhole, while the pair and list parsers split on a separator and reuse
 * the single-value parsers. Both real parsers check finiteness after std::from_chars.
 */
#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// from_chars accepts a leading '-' but no '+', and stops at the first
// character that is not a digit; both ends are checked here.
template <typename T>
std::optional<T> ParseWhole(std::string_view text) {
  // One '+' is removed here because from_chars refuses it, and a sign left behind then fails:
  // "+12" gives 12, while "+-3" and "++3" give nothing.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  T value{};
  const char* end = text.data() + text.size();
  // Out-of-range text sets ec, so "2147483648" gives nothing for int32 rather than a clamped
  // value. A stop before the end, as in "12px", also fails.
  const auto [stop, ec] = std::from_chars(text.data(), end, value, 10);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  return ParseWhole<std::int32_t>(text);
}

std::optional<std::pair<std::int32_t, std::int32_t>> ParseInt32Pair(std::string_view text,
                                                                    char separator) {
  // Only the first separator splits, so "1,2,3" leaves "2,3" as the second half and fails; an
  // empty half, as in ",5", fails too.
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  const auto first = ParseInt32(text.substr(0, at));
  const auto second = ParseInt32(text.substr(at + 1));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

std::optional<std::uint64_t> ParseUint64(std::string_view text) {
  // Checked here so that every negative, "-0" included, is refused before from_chars sees it.
  if (!text.empty() && text.front() == '-') return std::nullopt;
  return ParseWhole<std::uint64_t>(text);
}

std::optional<float> ParseFiniteFloat(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  float value = 0;
  const char* end = text.data() + text.size();
  // from_chars rounds the decimal text to the nearest float at once.
  const auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // from_chars can read "inf" and "nan", but they then fail isfinite. A value beyond the float
  // range, such as "1e39", sets ec, so neither becomes a number.
  if (ec != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A decimal real number, whole text, finite; no hexadecimal, "inf" or "nan".
std::optional<double> ParseReal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  for (const char c : text) {
    // Letters are refused before from_chars runs, which keeps out "inf", "nan" and hexadecimal
    // forms. Text such as "1-2" passes this filter but is rejected when from_chars stops early.
    if (std::strchr("0123456789+-.eE", c) == nullptr) return std::nullopt;
  }
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Real numbers separated by commas, exactly `count` of them.
std::optional<std::vector<double>> ParseReals(std::string_view text, std::size_t count) {
  std::vector<double> values;
  for (;;) {
    const std::size_t comma = text.find(',');
    const auto value = ParseReal(text.substr(0, comma));
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // The count is checked only after every item parses, so with count 2 "3,4" gives {3, 4}, while
  // "3,4,5" and "3" give nothing; an empty item, as in "3,", fails in ParseReal.
  if (values.size() != count) return std::nullopt;
  return values;
}
