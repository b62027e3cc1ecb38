// The stack-balance check of a 32-bit Windows library's exports: a call with
// its arguments pushed by hand, and the stack pointer after it compared
// with the one before. The thunk restores the pointer itself, so that a
// function of the wrong convention is refused with the stack as it was.
#include "core/calling_convention.h"

#include <array>
#include <cstdint>

#include "Usr_Add.h"
#include "base/errors.h"

namespace soillab {

#if defined(_WIN32) && defined(__i386__)
namespace {

constexpr int kArgumentBytes = 4; // every argument is one 32-bit word

// Pushes count words of args (the first last, so that it is on top), calls
// fn and returns the bytes the call left on the stack: 0 for a function of
// the standard call convention, 4 count for one of the C convention.
int bytes_left(void* fn, void* const* args, int count) {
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

void* word(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

} // namespace

void call_balanced(void* fn, void* const* args, int count, const char* name, const std::string& library) {
  const int left = bytes_left(fn, args, count);
  if (left == 0) return;
  const int bytes = count * kArgumentBytes;
  const std::string what = left == bytes
                               ? std::string(name) + " left its " + std::to_string(bytes) +
                                     " bytes of arguments on the stack: it is built in the C convention (cdecl)"
                               : std::string(name) + " removed " + std::to_string(bytes - left) +
                                     " bytes of arguments from the stack, not the " + std::to_string(bytes) +
                                     " of its " + std::to_string(count) + " arguments";
  throw InputError((library.empty() ? std::string("the library") : "library '" + library + "'") +
                   " is not standard call: " + what +
                   ". A 32-bit host calls every exported function with the standard call convention, in which the "
                   "function removes its own arguments; declare each __stdcall (GCC: __attribute__((stdcall))) and "
                   "export it by its plain name (a .def file, or -Wl,--kill-at with mingw)");
}

void check_catalogue_convention(void* handle, FindExport find, bool lower, const std::string& path) {
  // Into a buffer of the texts' length; a count of zero leaves its texts uncalled.
  int model = 1, first = 1, count = 0;
  std::array<char, soil::kCatalogueTextLength + 1> text{};
  void* const length = word(soil::kCatalogueTextLength);
  const struct {
    const char *mixed, *lower;
    std::array<void*, 4> args;
    int count;
    bool counts; // a count: the texts after it, up to the next count, need one
  } catalogue[] = {
      {"GetModelCount", "getmodelcount", {&count}, 1, true},
      {"GetModelName", "getmodelname", {&model, text.data(), length}, 3, false},
      {"GetParamCount", "getparamcount", {&model, &count}, 2, true},
      {"GetParamName", "getparamname", {&model, &first, text.data(), length}, 4, false},
      {"GetParamUnit", "getparamunit", {&model, &first, text.data(), length}, 4, false},
      {"GetStateVarCount", "getstatevarcount", {&model, &count}, 2, true},
      {"GetStateVarName", "getstatevarname", {&model, &first, text.data(), length}, 4, false},
      {"GetStateVarUnit", "getstatevarunit", {&model, &first, text.data(), length}, 4, false},
  };
  bool models = true, counted = true;
  for (const auto& c : catalogue) {
    const char* name = lower ? c.lower : c.mixed;
    void* fn = find(handle, name);
    if (!fn || !models || (!c.counts && !counted)) continue;
    count = 0;
    call_balanced(fn, c.args.data(), c.count, name, path);
    if (!c.counts) continue;
    counted = count >= 1;
    if (&c == &catalogue[0]) models = counted;
  }
}

std::string calling_convention_text() {
  return "standard call: each catalogue function's first call left the stack balanced; the entry point is "
         "checked so at each of its calls";
}

#else

void call_balanced(void*, void* const*, int, const char*, const std::string&) {}

void check_catalogue_convention(void*, FindExport, bool, const std::string&) {}

std::string calling_convention_text() {
#if defined(_WIN32)
  return "the platform's (64-bit Windows has one convention)";
#else
  return "the platform's (one convention on this system)";
#endif
}

#endif

} // namespace soillab
