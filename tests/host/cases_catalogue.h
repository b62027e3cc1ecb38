// The catalogue answers of the 32-bit deliverables, as one table shared by the
// native host tests (test_catalogue.cpp) and the Windows host program
// (tests/windows/host_program.cpp), with the check both run. No test framework
// here: a check returns "" when it passes, otherwise what went wrong.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "Usr_Add.h"
#include "host_library.h"

namespace soilcases {

using GetModelCountFunction = decltype(&GetModelCount);
using GetModelNameFunction = decltype(&GetModelName);
using GetCountFunction = decltype(&GetParamCount); // also GetStateVarCount
using GetTextFunction = decltype(&GetParamName);   // also the unit and state-variable texts

constexpr int kFullText = 255; // every answer is built as 255 characters

// The nine exports of a 32-bit deliverable: mixed case (soilmodels32b), lower
// case (soilmodels32a, which also has the decorated aliases).
struct ExportName {
  const char* mixed;
  const char* lower;
  const char* decorated;
};
constexpr ExportName kExports[] = {
    {"User_Mod", "user_mod", "_user_mod@124"},
    {"GetModelCount", "getmodelcount", "_getmodelcount@4"},
    {"GetModelName", "getmodelname", "_getmodelname@12"},
    {"GetParamCount", "getparamcount", "_getparamcount@8"},
    {"GetParamName", "getparamname", "_getparamname@16"},
    {"GetParamUnit", "getparamunit", "_getparamunit@16"},
    {"GetStateVarCount", "getstatevarcount", "_getstatevarcount@8"},
    {"GetStateVarName", "getstatevarname", "_getstatevarname@16"},
    {"GetStateVarUnit", "getstatevarunit", "_getstatevarunit@16"},
};
enum ExportIndex {
  kUserMod,
  kModelCount,
  kModelName,
  kParamCount,
  kParamName,
  kParamUnit,
  kStateVarCount,
  kStateVarName,
  kStateVarUnit
};

// Which of the three name forms a lookup uses.
enum class NameForm { Mixed, Lower, Decorated };

inline const char* export_name(ExportIndex which, NameForm form) {
  const ExportName& e = kExports[which];
  return form == NameForm::Mixed ? e.mixed : form == NameForm::Lower ? e.lower : e.decorated;
}

// One text query. `head` is the answer up to its blank padding: for the
// length-prefixed texts the count character first, then the trimmed text.
// `index` is iParam or iStateVar (not read by the model name).
struct TextCase {
  const char* name;
  ExportIndex query;
  int iModel, index;
  const char* head;
};

// Length-prefixed: character 1 has the code of the text's length without
// trailing blanks. Plain padded: the state-variable texts.
const TextCase kTextCases[] = {
    {"model_name_dp", kModelName, 1, 0,
     "\x02"
     "DP"},
    {"model_name_mc", kModelName, 2, 0,
     "\x02"
     "MC"},
    {"model_name_7", kModelName, 7, 0,
     "\x0a"
     "not in DLL"},
    {"model_name_0", kModelName, 0, 0,
     "\x0a"
     "not in DLL"},
    {"model_name_minus1", kModelName, -1, 0,
     "\x0a"
     "not in DLL"},
    {"dp_param_1_name", kParamName, 1, 1,
     "\x01"
     "G"},
    {"dp_param_1_unit", kParamUnit, 1, 1,
     "\x06"
     "F/L^2#"},
    {"dp_param_2_name", kParamName, 1, 2,
     "\x02"
     "nu"},
    {"dp_param_2_unit", kParamUnit, 1, 2,
     "\x01"
     "-"},
    {"dp_param_3_name", kParamName, 1, 3,
     "\x05"
     "Alpha"},
    {"dp_param_3_unit", kParamUnit, 1, 3,
     "\x01"
     "-"},
    {"dp_param_4_name", kParamName, 1, 4,
     "\x04"
     "Beta"},
    {"dp_param_4_unit", kParamUnit, 1, 4,
     "\x01"
     "-"},
    {"dp_param_5_name", kParamName, 1, 5,
     "\x01"
     "C"},
    {"dp_param_5_unit", kParamUnit, 1, 5,
     "\x06"
     "F/L^2#"},
    {"dp_param_0_name", kParamName, 1, 0,
     "\x03"
     "???"},
    {"dp_param_0_unit", kParamUnit, 1, 0,
     "\x03"
     "???"},
    {"dp_param_6_name", kParamName, 1, 6,
     "\x03"
     "???"},
    {"dp_param_6_unit", kParamUnit, 1, 6,
     "\x03"
     "???"},
    {"mc_param_1_name", kParamName, 2, 1,
     "\x01"
     "G"},
    {"mc_param_1_unit", kParamUnit, 2, 1,
     "\x06"
     "F/L^2#"},
    {"mc_param_2_name", kParamName, 2, 2,
     "\x02"
     "nu"},
    {"mc_param_2_unit", kParamUnit, 2, 2,
     "\x01"
     "-"},
    {"mc_param_3_name", kParamName, 2, 3,
     "\x01"
     "C"},
    {"mc_param_3_unit", kParamUnit, 2, 3,
     "\x06"
     "F/L^2#"},
    {"mc_param_4_name", kParamName, 2, 4,
     "\x03"
     "Phi"},
    {"mc_param_4_unit", kParamUnit, 2, 4,
     "\x03"
     "deg"},
    {"mc_param_5_name", kParamName, 2, 5,
     "\x03"
     "Psi"},
    {"mc_param_5_unit", kParamUnit, 2, 5,
     "\x03"
     "deg"},
    {"mc_param_6_name", kParamName, 2, 6,
     "\x04"
     "Tens"},
    {"mc_param_6_unit", kParamUnit, 2, 6,
     "\x06"
     "F/L^2#"},
    {"mc_param_0_name", kParamName, 2, 0,
     "\x03"
     "???"},
    {"mc_param_7_unit", kParamUnit, 2, 7,
     "\x03"
     "???"},
    // " N/A ": the leading blank counts, the trailing one comes back as padding.
    {"model_3_param_name", kParamName, 3, 1,
     "\x04"
     " N/A"},
    {"model_3_param_unit", kParamUnit, 3, 1,
     "\x04"
     " N/A"},
    {"model_0_param_name", kParamName, 0, 0,
     "\x04"
     " N/A"},
    {"dp_state_1_name", kStateVarName, 1, 1, "var_1#"},
    {"dp_state_1_unit", kStateVarUnit, 1, 1, "-"},
    {"dp_state_2_name", kStateVarName, 1, 2, "var_2#"},
    {"dp_state_2_unit", kStateVarUnit, 1, 2, "-"},
    {"dp_state_0_name", kStateVarName, 1, 0, "N/A"},
    {"dp_state_3_unit", kStateVarUnit, 1, 3, "?"},
    {"mc_state_1_name", kStateVarName, 2, 1, "N/A"},
    {"mc_state_1_unit", kStateVarUnit, 2, 1, "?"},
    {"mc_state_2_name", kStateVarName, 2, 2, "N/A"},
    {"model_5_state_1_unit", kStateVarUnit, 5, 1, "?"},
};

// TextLen values each text case is asked with: the full text, more than it,
// cuts inside the padding and inside the text, the count character alone,
// and the lengths that write nothing.
constexpr int kTextLens[] = {255, 256, 400, 100, 5, 2, 1, 0, -1, -255};

// One count query and its answer.
struct CountCase {
  const char* name;
  ExportIndex query;
  int iModel;
  int expected;
};
const CountCase kCountCases[] = {
    {"model_count", kModelCount, 0, 2},       {"param_count_dp", kParamCount, 1, 5},
    {"param_count_mc", kParamCount, 2, 6},    {"param_count_0", kParamCount, 0, 0},
    {"param_count_3", kParamCount, 3, 0},     {"param_count_minus1", kParamCount, -1, 0},
    {"state_count_dp", kStateVarCount, 1, 0}, {"state_count_mc", kStateVarCount, 2, 0},
    {"state_count_9", kStateVarCount, 9, 0},
};

// Filled into the caller's buffer before a call: neither a blank nor a code a
// count character could take.
constexpr char kGuard = static_cast<char>(0xA5);
constexpr int kGuardedBuffer = 520; // room beyond the largest TextLen asked

inline std::string show_bytes(const char* p, int n) {
  std::string out;
  char cell[8];
  for (int k = 0; k < n; ++k) {
    std::snprintf(cell, sizeof cell, "%02x", static_cast<unsigned char>(p[k]));
    out += cell;
  }
  return out;
}

// Runs one text case with one TextLen and compares every byte of the guarded
// buffer: the model name fills TextLen characters (blanks beyond the 255 of
// its text), the other texts min(TextLen, 255); the rest stays untouched.
inline std::string check_text(const soilhost::Library& lib, NameForm form, const TextCase& c, int TextLen) {
  const char* symbol = export_name(c.query, form);
  char buffer[kGuardedBuffer];
  std::memset(buffer, kGuard, sizeof buffer);
  if (c.query == kModelName) {
    auto f = lib.function<GetModelNameFunction>(symbol);
    if (!f) return std::string("no export ") + symbol;
    f(&c.iModel, buffer, TextLen);
  } else {
    auto f = lib.function<GetTextFunction>(symbol);
    if (!f) return std::string("no export ") + symbol;
    f(&c.iModel, &c.index, buffer, TextLen);
  }
  std::string full(c.head);
  full.resize(kGuardedBuffer, ' '); // blanks past the text, for the model name
  const int longest = c.query == kModelName ? TextLen : kFullText;
  const int written = TextLen <= 0 ? 0 : (TextLen < longest ? TextLen : longest);
  std::string expected = full.substr(0, static_cast<std::size_t>(written));
  expected.resize(kGuardedBuffer, kGuard);
  for (int k = 0; k < kGuardedBuffer; ++k) {
    if (buffer[k] != expected[static_cast<std::size_t>(k)]) {
      const int from = k < 4 ? 0 : k - 4;
      const int n = kGuardedBuffer - from < 12 ? kGuardedBuffer - from : 12;
      return std::string(symbol) + " " + c.name + " TextLen " + std::to_string(TextLen) + ": byte " +
             std::to_string(k) + " differs; got " + show_bytes(buffer + from, n) + " expected " +
             show_bytes(expected.data() + from, n) + " from byte " + std::to_string(from);
    }
  }
  return "";
}

inline std::string check_count(const soilhost::Library& lib, NameForm form, const CountCase& c) {
  const char* symbol = export_name(c.query, form);
  int answer = soilhost::kIntSentinel;
  if (c.query == kModelCount) {
    auto f = lib.function<GetModelCountFunction>(symbol);
    if (!f) return std::string("no export ") + symbol;
    f(&answer);
  } else {
    auto f = lib.function<GetCountFunction>(symbol);
    if (!f) return std::string("no export ") + symbol;
    f(&c.iModel, &answer);
  }
  if (answer == c.expected) return "";
  return std::string(symbol) + " " + c.name + ": got " + std::to_string(answer) + ", expected " +
         std::to_string(c.expected);
}

} // namespace soilcases
