// Model catalogue queries of the 32-bit deliverables: model names, parameter
// names and units, state-variable names and units, from fixed tables.
#pragma once

#include "UsrMod.h"

namespace soil {

constexpr int kCatalogueTextLength = 255; // parameter and state-variable texts

// Both 255-character texts of a parameter, length-prefixed (count character,
// text, blanks); of a state variable, plain and blank-padded.
void getparamandunit(const int& iModel, const int& iParam, char* Name, char* Unit);
void getstatevarnameandunit(const int& iModel, const int& iStateVar, char* Name, char* Unit);

} // namespace soil

extern "C" {
// TextLen is the only argument passed by value. No name or unit query writes
// more than min(TextLen, 255) characters; a TextLen of 0 or less writes nothing.
SOIL_API void SOIL_CALL GetModelCount(int* nModels);
SOIL_API void SOIL_CALL GetModelName(const int* iModel, char* TextOut, int TextLen);
SOIL_API void SOIL_CALL GetParamCount(const int* iModel, int* nParams);
SOIL_API void SOIL_CALL GetParamName(const int* iModel, const int* iParam, char* TextOut, int TextLen);
SOIL_API void SOIL_CALL GetParamUnit(const int* iModel, const int* iParam, char* TextOut, int TextLen);
SOIL_API void SOIL_CALL GetStateVarCount(const int* iModel, int* nStateVars);
SOIL_API void SOIL_CALL GetStateVarName(const int* iModel, const int* iStateVar, char* TextOut, int TextLen);
SOIL_API void SOIL_CALL GetStateVarUnit(const int* iModel, const int* iStateVar, char* TextOut, int TextLen);
} // extern "C"
