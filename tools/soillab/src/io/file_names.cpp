// The rules of plain output file names, checked and applied.
#include "io/file_names.h"

#include <algorithm>
#include <cctype>

#include "base/errors.h"

namespace soillab {
namespace {

// Holds two rules for names. Stems are strict: check_file_stem refuses what does not fit, while
// plain_file_stem alters any text until it would pass that check. check_test_name is looser and
// refuses just what could not be part of a file name or be shown, with a message for each case.
constexpr std::size_t kMaxStem = 200;

bool plain_file_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

} // namespace

void check_file_stem(const std::string& stem) {
  // The empty test comes first because front() needs a character.
  const bool plain = !stem.empty() && stem.size() <= kMaxStem && stem.front() != '.' &&
                     std::all_of(stem.begin(), stem.end(), plain_file_character);
  if (!plain)
    throw InputError("the name '" + printable(stem) + "' is not a plain file name: use up to " +
                     std::to_string(kMaxStem) + " letters, digits, '.', '_' and '-', not starting with '.'");
}

// Works byte by byte, so "..a b" becomes "_.a_b" and a letter of several bytes may give several
// underscores. Different texts can end as the same stem: "a b" and "a/b" both give "a_b".
std::string plain_file_stem(const std::string& text) {
  std::string stem = text.substr(0, kMaxStem);
  for (char& c : stem)
    if (!plain_file_character(c)) c = '_';
  if (!stem.empty() && stem.front() == '.') stem.front() = '_';
  return stem.empty() ? "test" : stem;
}

void check_test_name(const std::string& name, const std::string& at) {
  const bool long_name = name.size() > kMaxTestName;
  const std::string shown = at + " '" + printable(name.substr(0, kMaxTestName)) + (long_name ? "...'" : "'");
  if (name.empty()) throw InputError(at + " must be a non-empty text");
  if (long_name)
    throw InputError(shown + " is longer than " + std::to_string(kMaxTestName) +
                     " bytes: it becomes part of the test's file names");
  if (name == "." || name == "..") throw InputError(shown + " is not a name: it would name a folder");
  for (const char c : name) {
    // As a signed char, the bytes of letters beyond ASCII would be negative and fall under the
    // 0x20 test; unsigned, they pass.
    const auto code = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\')
      throw InputError(shown + " holds a path separator ('" + std::string(1, c) +
                       "'): a test's name becomes part of its file names, in the output folder");
    if (code < 0x20 || code == 0x7f) throw InputError(shown + " holds a control character");
  }
}

} // namespace soillab
