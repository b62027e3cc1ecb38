// libFuzzer harness over the catalogue queries: any model, parameter and
// state-variable number, and a TextLen from -1 to 300 against a heap buffer
// of exactly max(TextLen, 0) characters, so that AddressSanitizer stops at
// the first character written past what the caller described.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Usr_Add.h"

namespace {

constexpr int kMinTextLen = -1;
constexpr int kMaxTextLen = 300;

// Mostly numbers near the tables' ranges, sometimes any 32-bit value.
int table_index(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-2, 8) : in.ConsumeIntegral<int>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int iModel = table_index(in);
  const int iIndex = table_index(in);
  const int TextLen = in.ConsumeIntegralInRange<int>(kMinTextLen, kMaxTextLen);
  const std::size_t length = static_cast<std::size_t>(std::max(TextLen, 0));
  const std::unique_ptr<char[]> text(new char[length]);

  int count = -1;
  GetModelCount(&count);
  if (count != 2) std::abort();
  GetParamCount(&iModel, &count);
  GetStateVarCount(&iModel, &count);
  GetModelName(&iModel, text.get(), TextLen);
  GetParamName(&iModel, &iIndex, text.get(), TextLen);
  GetParamUnit(&iModel, &iIndex, text.get(), TextLen);
  GetStateVarName(&iModel, &iIndex, text.get(), TextLen);
  GetStateVarUnit(&iModel, &iIndex, text.get(), TextLen);
  return 0;
}
