// Model catalogue queries. Every answer comes from the fixed tables below and
// is built in a full 255-character work text on the stack; only then is the
// part the caller's buffer can hold copied out, so no query ever writes past
// the TextLen characters the host describes.
#include "Usr_Add.h"

#include <algorithm>
#include <cstring>

namespace soil {
namespace {

constexpr char kBlank = ' ';
constexpr int kModelCount = 2;
constexpr int kStateVarCount = 0; // neither model keeps state variables

struct CatalogueText {
  const char* name;
  const char* unit;
};

// Positions are Props positions; "#" is part of the stored texts.
constexpr CatalogueText kDpParams[] = {{"G", "F/L^2#"}, {"nu", "-"}, {"Alpha", "-"}, {"Beta", "-"}, {"C", "F/L^2#"}};
constexpr CatalogueText kMcParams[] = {{"G", "F/L^2#"}, {"nu", "-"},    {"C", "F/L^2#"},
                                       {"Phi", "deg"},  {"Psi", "deg"}, {"Tens", "F/L^2#"}};
constexpr int kDpParamCount = static_cast<int>(sizeof kDpParams / sizeof kDpParams[0]);
constexpr int kMcParamCount = static_cast<int>(sizeof kMcParams / sizeof kMcParams[0]);

constexpr CatalogueText kUnknownParam = {"???", "???"};
constexpr CatalogueText kUnknownModelParam = {" N/A ", " N/A "};
// Model 1 names two state variables although it reports none.
constexpr CatalogueText kDpStateVars[] = {{"var_1#", "-"}, {"var_2#", "-"}};
constexpr int kDpStateVarNames = static_cast<int>(sizeof kDpStateVars / sizeof kDpStateVars[0]);
constexpr CatalogueText kUnknownStateVar = {"N/A", "?"};

constexpr const char* kModelNames[] = {"DP", "MC"};
constexpr const char* kUnknownModelName = "not in DLL";

bool known_model(const int& iModel) { return iModel == kModelDP || iModel == kModelMC; }

// Text from character 1, then blanks to the end of the 255 characters.
void put_padded(const char* text, char* Buffer) {
  const std::size_t n = std::min(std::strlen(text), std::size_t{kCatalogueTextLength});
  // A catalogue text is blank-padded to its full length, never zero-ended.
  std::memcpy(Buffer, text, n); // NOLINT(bugprone-not-null-terminated-result)
  std::memset(Buffer + n, kBlank, kCatalogueTextLength - n);
}

// Rewrites a blank-padded 255-character text as the count character (the
// length without trailing blanks), the trimmed text and blanks. Only the
// blank counts as trailing; leading blanks stay.
void to_length_prefixed(char* Buffer) {
  int n = kCatalogueTextLength;
  while (n > 0 && Buffer[n - 1] == kBlank) --n;
  // The count character takes one place, so a full-length text loses its last one.
  const int kept = std::min(n, kCatalogueTextLength - 1);
  std::memmove(Buffer + 1, Buffer, static_cast<std::size_t>(kept));
  Buffer[0] = static_cast<char>(n);
  std::memset(Buffer + 1 + kept, kBlank, static_cast<std::size_t>(kCatalogueTextLength - 1 - kept));
}

void put_length_prefixed(const char* text, char* Buffer) {
  put_padded(text, Buffer);
  to_length_prefixed(Buffer);
}

// The first min(TextLen, 255) characters of a work text; nothing for a
// TextLen of 0 or less.
void copy_out(const char* Work, char* TextOut, int TextLen) {
  if (TextLen <= 0) return;
  std::memcpy(TextOut, Work, static_cast<std::size_t>(std::min(TextLen, kCatalogueTextLength)));
}

// The model name fills exactly the TextLen characters the caller describes:
// the work text, then blanks beyond its 255 characters.
void copy_out_to_length(const char* Work, char* TextOut, int TextLen) {
  copy_out(Work, TextOut, TextLen);
  if (TextLen > kCatalogueTextLength)
    std::memset(TextOut + kCatalogueTextLength, kBlank, static_cast<std::size_t>(TextLen - kCatalogueTextLength));
}

const CatalogueText& param_entry(const int& iModel, const int& iParam) {
  if (iModel == kModelDP) return iParam >= 1 && iParam <= kDpParamCount ? kDpParams[iParam - 1] : kUnknownParam;
  if (iModel == kModelMC) return iParam >= 1 && iParam <= kMcParamCount ? kMcParams[iParam - 1] : kUnknownParam;
  return kUnknownModelParam;
}

const CatalogueText& state_var_entry(const int& iModel, const int& iStateVar) {
  if (iModel == kModelDP && iStateVar >= 1 && iStateVar <= kDpStateVarNames) return kDpStateVars[iStateVar - 1];
  return kUnknownStateVar;
}

} // namespace

void getparamandunit(const int& iModel, const int& iParam, char* Name, char* Unit) {
  const CatalogueText& entry = param_entry(iModel, iParam);
  put_length_prefixed(entry.name, Name);
  put_length_prefixed(entry.unit, Unit);
}

void getstatevarnameandunit(const int& iModel, const int& iStateVar, char* Name, char* Unit) {
  const CatalogueText& entry = state_var_entry(iModel, iStateVar);
  put_padded(entry.name, Name);
  put_padded(entry.unit, Unit);
}

} // namespace soil

using soil::kCatalogueTextLength;

extern "C" {

void SOIL_CALL GetModelCount(int* nModels) { *nModels = soil::kModelCount; }

void SOIL_CALL GetModelName(const int* iModel, char* TextOut, int TextLen) {
  char work[kCatalogueTextLength];
  soil::put_length_prefixed(soil::known_model(*iModel) ? soil::kModelNames[*iModel - 1] : soil::kUnknownModelName,
                            work);
  soil::copy_out_to_length(work, TextOut, TextLen);
}

void SOIL_CALL GetParamCount(const int* iModel, int* nParams) {
  *nParams = *iModel == soil::kModelDP ? soil::kDpParamCount : *iModel == soil::kModelMC ? soil::kMcParamCount : 0;
}

void SOIL_CALL GetParamName(const int* iModel, const int* iParam, char* TextOut, int TextLen) {
  char name[kCatalogueTextLength], unit[kCatalogueTextLength];
  soil::getparamandunit(*iModel, *iParam, name, unit);
  soil::copy_out(name, TextOut, TextLen);
}

void SOIL_CALL GetParamUnit(const int* iModel, const int* iParam, char* TextOut, int TextLen) {
  char name[kCatalogueTextLength], unit[kCatalogueTextLength];
  soil::getparamandunit(*iModel, *iParam, name, unit);
  soil::copy_out(unit, TextOut, TextLen);
}

void SOIL_CALL GetStateVarCount(const int* /*iModel*/, int* nStateVars) { *nStateVars = soil::kStateVarCount; }

void SOIL_CALL GetStateVarName(const int* iModel, const int* iStateVar, char* TextOut, int TextLen) {
  char name[kCatalogueTextLength], unit[kCatalogueTextLength];
  soil::getstatevarnameandunit(*iModel, *iStateVar, name, unit);
  soil::copy_out(name, TextOut, TextLen);
}

void SOIL_CALL GetStateVarUnit(const int* iModel, const int* iStateVar, char* TextOut, int TextLen) {
  char name[kCatalogueTextLength], unit[kCatalogueTextLength];
  soil::getstatevarnameandunit(*iModel, *iStateVar, name, unit);
  soil::copy_out(unit, TextOut, TextLen);
}

} // extern "C"
