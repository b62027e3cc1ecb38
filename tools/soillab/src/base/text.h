// Text from outside soillab (a library's catalogue, the command line) as
// every output shows it: valid UTF-8, one line, printable.
#pragma once

#include <string>

namespace soillab {

// Whether bytes are well-formed UTF-8 (no overlong form, no surrogate).
bool is_utf8(const std::string& bytes);

// The bytes as UTF-8 that every output (CSV headers, JSON, plots, Python)
// takes alike: a valid UTF-8 sequence as it is; a byte that begins none is
// read as Latin-1 (0xB0 is the degree sign, 0xE8 e grave), except 0x80 to
// 0x9F, which Latin-1 leaves to control codes and are written \xNN; a
// control character as \u00XX, as printable() writes it.
std::string readable_text(const std::string& bytes);

} // namespace soillab
