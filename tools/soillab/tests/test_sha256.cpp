// The digest in every metadata file, against the standard's own examples.
#include <string>

#include <gtest/gtest.h>

#include "base/sha256.h"

namespace soillab {
namespace {

struct DigestCase {
  const char* name;
  std::string message;
  const char* digest;
};

TEST(Sha256, StandardExamples) {
  const DigestCase cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 448 bits: the length no longer fits in the first block.
      {"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"million_a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const DigestCase& c : cases) EXPECT_EQ(sha256_hex(c.message), c.digest) << c.name;
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  // Pieces across the 64-byte blocks, as a file read in chunks gives them.
  const std::string text(1000, 'x');
  Sha256 h;
  for (std::size_t at = 0; at < text.size(); at += 37)
    h.add(text.data() + at, std::min<std::size_t>(37, text.size() - at));
  EXPECT_EQ(h.hex(), sha256_hex(text));
}

} // namespace
} // namespace soillab
