// Import-slot patching: makes a loaded module call a replacement for one function it
// imports from a shared library, by replacing that function's slot in the module's global
// offset table, and hands back the previous target so the replacement can forward to it.
#pragma once

#include <cstdint>

#include "win/WinError.h"

namespace QZL {

// module: the module's image in memory (its ELF header; debughelp/ModuleImage.h
// Win_GetModuleBase finds it). library: the shared library's name as the module records it
// among its needed libraries ("libc.so.6"), without case. function: the imported name,
// without case.
// Answers S_OK when replaced (previous, when not null, receives the function the slot led to),
// S_FALSE when the module does not import that function from that library, E_INVALIDARG
// for a null argument or a module that is not an ELF image, E_FAIL when the slot's page
// protection cannot be changed (or restored: the slot is replaced then, previous untouched).
HRESULT PatchImport(void* module, const char* library, const char* function, void* replacement, void** previous);

// Address of a dynamic-section value of a loaded module: values already relocated by the
// loader are kept, module-relative ones get the load bias added. A value of 0 stops in the
// debugger.
uintptr_t PatchImportRva(uintptr_t bias, uintptr_t value);

}  // namespace QZL
