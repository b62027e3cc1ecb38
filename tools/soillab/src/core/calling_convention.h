// The calling convention of a loaded library's exports. A 32-bit Windows
// host calls its plug-ins with the standard call convention (the function
// removes its arguments from the stack); a function built in the C
// convention leaves them there, and the host's stack drifts by their size
// on every call until it crashes. Elsewhere there is one convention.
#pragma once

#include <string>

namespace soillab {

#if defined(_WIN32) && defined(__i386__)
inline constexpr bool kConventionChecked = true;
#else
inline constexpr bool kConventionChecked = false;
#endif

// Calls fn with count arguments (addresses, or TextLen) through a thunk that
// keeps the stack pointer, and throws InputError when the call left the
// stack unbalanced, naming fn by name and saying how to build it. Only
// where kConventionChecked.
void call_balanced(void* fn, void* const* args, int count, const char* name, const std::string& library = "");

// Calls each of the catalogue's exported functions once so (model 1, its
// first parameter and state variable), as the library is loaded: the entry
// point is checked at each of its calls, which log. find gives a function's
// address by its export name (nullptr when not exported). Does nothing
// where the convention cannot differ.
using FindExport = void* (*)(void* handle, const char* name);
void check_catalogue_convention(void* handle, FindExport find, bool lower_case_catalogue, const std::string& path);

// What info shows of the convention: the one checked, or the platform's.
std::string calling_convention_text();

} // namespace soillab
