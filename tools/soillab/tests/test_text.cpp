// Text from outside made readable: UTF-8 kept, Latin-1 read as such, the
// rest escaped, byte for byte.
#include <string>

#include <gtest/gtest.h>

#include "base/text.h"

namespace soillab {
namespace {

// Each row gives raw bytes, the verdict of is_utf8 on them and the text readable_text must return,
// which must itself be UTF-8.
TEST(Text, WhatIsNotUtf8IsReadAsLatin1OrEscaped) {
  struct Case {
    const char* what;
    std::string bytes, shown;
    // True does not mean shown unchanged: the NUL and newline row is valid UTF-8, yet both are
    // escaped.
    bool utf8;
  };
  // "C" stands in a literal of its own because it is a hex digit and would otherwise extend the
  // \xb0 escape before it.
  const Case cases[] = {
      {"ASCII", "kPa", "kPa", true},
      {"UTF-8 degree sign",
       "\xc2\xb0"
       "C",
       "\xc2\xb0"
       "C",
       true},
      {"Latin-1 degree sign",
       "\xb0"
       "C",
       "\xc2\xb0"
       "C",
       false},
      {"Latin-1 e grave", "Mod\xe8le", "Mod\xc3\xa8le", false},
      {"a C1 byte", "a\x85z", "a\\x85z", false},
      {"a lone continuation byte", "\x80", "\\x80", false},
      {"an overlong slash", "\xc0\xaf", "\xc3\x80\xc2\xaf", false},
      {"a surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\\x80", false},
      {"a cut sequence", "\xe2\x82", "\xc3\xa2\\x82", false},
      {"a NUL and a newline", std::string("a\0b\n", 4), "a\\u0000b\\u000a", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_utf8(c.bytes), c.utf8) << c.what;
    EXPECT_EQ(readable_text(c.bytes), c.shown) << c.what;
    EXPECT_TRUE(is_utf8(readable_text(c.bytes))) << c.what;
  }
}

} // namespace
} // namespace soillab
