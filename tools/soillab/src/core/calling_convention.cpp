// The stack-balance check of a 32-bit Windows library's exports: each is
// called once with its arguments pushed by hand, and the stack pointer
// after the call compared with the one before. The thunk restores the
// pointer itself, so that a function of the wrong convention is refused
// with the stack as it was.
#include "core/calling_convention.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "UsrMod.h"
#include "Usr_Add.h"
#include "base/errors.h"
#include "core/host_call.h"
#include "core/point.h"

namespace soillab {

#if defined(_WIN32) && defined(__i386__)
namespace {

constexpr int kArgumentBytes = 4; // every argument is one 32-bit word: an address, or TextLen

// Pushes count words of args (the first last, so that it is on top), calls
// fn and returns the bytes the call left on the stack: 0 for a function of
// the standard call convention, 4 count for one of the C convention.
int bytes_left(void* fn, const std::uintptr_t* args, int count) {
  int left = 0;
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "movl %[count], %%ecx\n\t"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl -4(%[args], %%ecx, 4)\n\t"
      "decl %%ecx\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "call *%[fn]\n\t"
      "movl %%esi, %%eax\n\t"
      "subl %%esp, %%eax\n\t"
      "movl %%esi, %%esp\n\t"
      : "=&a"(left)
      : [fn] "b"(fn), [args] "D"(args), [count] "m"(count)
      : "ecx", "edx", "esi", "memory", "cc");
  return left;
}

struct Checked {
  const char* name;
  void* fn;
  std::vector<std::uintptr_t> args;
};

std::uintptr_t word(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

std::string refusal(const std::string& path, const Checked& c, int left) {
  const int bytes = static_cast<int>(c.args.size()) * kArgumentBytes;
  std::string what;
  if (left == bytes)
    what = c.name + std::string(" left its ") + std::to_string(bytes) +
           " bytes of arguments on the stack: it is built in the C convention (cdecl)";
  else
    what = c.name + std::string(" removed ") + std::to_string(bytes - left) + " bytes of arguments from the stack, not the " +
           std::to_string(bytes) + " of its " + std::to_string(c.args.size()) + " arguments";
  return "library '" + path + "' is not standard call: " + what +
         ". A 32-bit host calls every exported function with the standard call convention, in which the function "
         "removes its own arguments; declare each __stdcall (GCC: __attribute__((stdcall))) and export it by its plain "
         "name (a .def file, or -Wl,--kill-at with mingw)";
}

} // namespace

void check_calling_convention(void* handle, FindExport find, const char* entry_name, bool lower,
                              const std::string& path) {
  auto check = [&](const Checked& c) {
    const int left = bytes_left(c.fn, c.args.data(), static_cast<int>(c.args.size()));
    if (left != 0) throw InputError(refusal(path, c, left));
  };
  // The entry point asked for a model's attributes, at a point whose calls
  // no library logs.
  HostCall attributes;
  attributes.IDTask = soil::TaskAttributes;
  attributes.iModel = 1;
  attributes.iElement = kUnloggedElement;
  Checked entry{entry_name, find(handle, entry_name), {}};
  for (void* p : attributes.arguments()) entry.args.push_back(word(p));
  if (entry.fn) check(entry);

  // The catalogue's functions for model 1, its first parameter and state
  // variable, into a buffer of the texts' length; a count of zero leaves
  // its texts uncalled.
  int model = 1, first = 1, count = 0;
  std::array<char, soil::kCatalogueTextLength + 1> text{};
  const std::uintptr_t length = soil::kCatalogueTextLength;
  const struct {
    const char *mixed, *lower;
    std::vector<std::uintptr_t> args;
    bool counts; // a count: the calls after it up to the next count need one
  } catalogue[] = {
      {"GetModelCount", "getmodelcount", {word(&count)}, true},
      {"GetModelName", "getmodelname", {word(&model), word(text.data()), length}, false},
      {"GetParamCount", "getparamcount", {word(&model), word(&count)}, true},
      {"GetParamName", "getparamname", {word(&model), word(&first), word(text.data()), length}, false},
      {"GetParamUnit", "getparamunit", {word(&model), word(&first), word(text.data()), length}, false},
      {"GetStateVarCount", "getstatevarcount", {word(&model), word(&count)}, true},
      {"GetStateVarName", "getstatevarname", {word(&model), word(&first), word(text.data()), length}, false},
      {"GetStateVarUnit", "getstatevarunit", {word(&model), word(&first), word(text.data()), length}, false},
  };
  bool models = true, counted = true;
  for (const auto& c : catalogue) {
    const char* name = lower ? c.lower : c.mixed;
    void* fn = find(handle, name);
    if (!fn || !models || (!c.counts && !counted)) continue;
    count = 0;
    check({name, fn, c.args});
    if (c.counts) counted = count >= 1;
    if (c.counts && std::strcmp(c.mixed, "GetModelCount") == 0) models = counted;
  }
}

std::string calling_convention_text() {
  return "standard call (checked: each exported function called once left the stack balanced)";
}

#else

void check_calling_convention(void*, FindExport, const char*, bool, const std::string&) {}

std::string calling_convention_text() {
#if defined(_WIN32)
  return "the platform's (64-bit Windows has one convention)";
#else
  return "the platform's (one convention on this system)";
#endif
}

#endif

} // namespace soillab
