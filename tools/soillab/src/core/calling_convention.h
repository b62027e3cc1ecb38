// The calling convention of a loaded library's exports. A 32-bit Windows
// host calls its plug-ins with the standard call convention (the function
// removes its arguments from the stack); a function built in the C
// convention leaves them there, and the host's stack drifts by their size
// on every call until it crashes. Elsewhere there is one convention.
#pragma once

#include <string>

namespace soillab {

// Calls each exported function once through a thunk that keeps the stack
// pointer, and throws InputError naming the first that leaves its stack
// unbalanced and saying how to build it. find gives a function's address by
// its export name (nullptr when not exported); the catalogue's names in the
// case the library uses. Does nothing where the convention cannot differ.
using FindExport = void* (*)(void* handle, const char* name);
void check_calling_convention(void* handle, FindExport find, const char* entry_name, bool lower_case_catalogue,
                              const std::string& path);

// What info shows of the convention: the one checked, or the platform's.
std::string calling_convention_text();

} // namespace soillab
