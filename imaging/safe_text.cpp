/*
 * Three escapers for outside text share AppendEscape, which writes \n, \r and \t by name and any
 * other byte as \xNN in upper-case hex. OneLine escapes only control bytes. PrintableAscii escapes
 * everything outside 0x20..0x7E. ValidUtf8 also walks multi-byte sequences, keeping well-formed
 * ones and re-encoding each stray high byte as its Latin-1 code point.
 */
#include "imaging/safe_text.h"

#include <cstdint>
#include <cstdio>

namespace {

void AppendEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The length of the well-formed UTF-8 sequence of more than one byte at
// text[i], or 0 (overlong forms, surrogates and code points past U+10FFFF
// are not well formed).
std::size_t SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  // The second byte's range narrows for leads E0, ED, F0 and F4, which shuts out overlong forms,
  // surrogates and values past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is not well formed, so its lead byte falls to the
  // Latin-1 path.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsControl(c)) {
      AppendEscape(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string PrintableAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E) {
      AppendEscape(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (IsControl(c)) {
        AppendEscape(out, c);
      } else {
        out += text[i];
      }
      ++i;
      continue;
    }
    const std::size_t length = SequenceLength(text, i);
    if (length > 0) {
      // Skipping the whole length means the continuation bytes of a kept sequence are never seen
      // alone.
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    // Latin-1: U+0080..U+00FF in two bytes.
    out += static_cast<char>(0xC0 | (c >> 6));
    // With the byte before it, 0xE9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
    out += static_cast<char>(0x80 | (c & 0x3F));
    ++i;
  }
  return out;
}
