// UTF-8 checked byte by byte, and what is not UTF-8 made readable.
#include "base/text.h"

#include <cstdio>

#include "base/errors.h"

namespace soillab {
namespace {

constexpr unsigned kLatin1Printable = 0xA0; // Latin-1's first printable code above ASCII

// The length of the valid UTF-8 sequence at bytes[at], 0 when none starts there.
std::size_t sequence_at(const std::string& bytes, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t n = 0;
  unsigned low = 0x80, high = 0xBF; // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;  // no overlong form
    if (lead == 0xED) high = 0x9F; // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (at + n > bytes.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (byte(at + k) < 0x80 || byte(at + k) > 0xBF) return 0;
  return n;
}

} // namespace

bool is_utf8(const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = sequence_at(bytes, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::string readable_text(const std::string& bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = sequence_at(bytes, at);
    if (n > 1) {
      out.append(bytes, at, n);
      at += n;
      continue;
    }
    const auto code = static_cast<unsigned char>(bytes[at++]);
    if (n == 1) {
      out += printable(std::string(1, static_cast<char>(code)));
    } else if (code >= kLatin1Printable) {
      // U+00A0 to U+00FF in two bytes.
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", code);
      out += escape;
    }
  }
  return out;
}

} // namespace soillab
