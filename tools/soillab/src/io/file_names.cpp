// The rules of plain output file names, checked and applied.
#include "io/file_names.h"

#include <algorithm>
#include <cctype>

#include "base/errors.h"

namespace soillab {
namespace {

constexpr std::size_t kMaxStem = 200;

bool plain_file_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

} // namespace

void check_file_stem(const std::string& stem) {
  const bool plain = !stem.empty() && stem.size() <= kMaxStem && stem.front() != '.' &&
                     std::all_of(stem.begin(), stem.end(), plain_file_character);
  if (!plain)
    throw InputError("the name '" + printable(stem) + "' is not a plain file name: use up to " +
                     std::to_string(kMaxStem) + " letters, digits, '.', '_' and '-', not starting with '.'");
}

std::string plain_file_stem(const std::string& text) {
  std::string stem = text.substr(0, kMaxStem);
  for (char& c : stem)
    if (!plain_file_character(c)) c = '_';
  if (!stem.empty() && stem.front() == '.') stem.front() = '_';
  return stem.empty() ? "test" : stem;
}

} // namespace soillab
