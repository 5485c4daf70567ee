// Text from outside (file names, header values) made safe for where the tool
// writes it: a line break in a file name must not start a new CSV row or a
// second error line, a byte outside printable ASCII must not make a FITS card
// invalid, and a byte that is not UTF-8 must not put a drawing in an error
// state.
#pragma once

#include <string>
#include <string_view>

// One line: each control character (below 0x20, and 0x7F) written as an
// escape, \n, \r, \t or \xNN. Other bytes are kept.
std::string OneLine(std::string_view text);

// Printable ASCII only, for a FITS card: each byte outside 0x20..0x7E
// written as \xNN.
std::string PrintableAscii(std::string_view text);

// Valid UTF-8 on one line: well-formed sequences are kept, and each byte
// that starts none is taken as Latin-1 (the usual reason for one), so
// 'Caf\xE9' reads "Café"; control characters are escaped as by OneLine.
std::string ValidUtf8(std::string_view text);
