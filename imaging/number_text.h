// Numbers as text, one parser and one formatter for each kind the tool reads
// or writes: the command line, the centres table, the summary, HISTORY and
// the CSV files all go through these. Parsers take the whole text or
// nothing: no prefix, no hexadecimal, octal, "inf" or "nan", no silently
// clamped value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An optional sign and decimal digits that fit a signed 32-bit integer.
std::optional<std::int32_t> ParseInt32(std::string_view text);
// Two such integers separated by `separator` ("1024x768").
std::optional<std::pair<std::int32_t, std::int32_t>> ParseInt32Pair(std::string_view text,
                                                                    char separator);
// An unsigned decimal number that fits 64 bits.
std::optional<std::uint64_t> ParseUint64(std::string_view text);

// A sample value: a decimal real number rounded once to the nearest float;
// empty when it is not finite as a float.
std::optional<float> ParseFiniteFloat(std::string_view text);
// A finite decimal real number, optionally signed, with or without exponent.
std::optional<double> ParseReal(std::string_view text);
// Exactly `count` real numbers separated by commas ("5,1,1").
std::optional<std::vector<double>> ParseReals(std::string_view text, std::size_t count);

// A sample value with the 9 significant digits that read back as the same
// float ("6123.75781").
std::string FloatText(float value);
// The shortest text that reads back as the same double ("0.1", "448.3").
std::string RealText(double value);
// A fixed number of decimals ("343.980").
std::string FixedText(double value, int decimals);
// A pixel 0-based and as DS9 shows it, 1-based: "448,432 (DS9 449,433)".
std::string PixelText(std::int32_t x, std::int32_t y);
// The same for a sub-pixel position, with 3 decimals.
std::string PositionText(double x, double y);
