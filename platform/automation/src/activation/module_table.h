// The in-process server modules that this process has loaded: each once, kept until it says
// that it may be unloaded.
#pragma once

#include <string>

#include "automation/types.h"
#include "status.h"

namespace automation::activation {

// Asks the module at `path` (an absolute path from the store) for the class object of clsid,
// loading it first if this process has not loaded it yet. Refuses, and loads nothing, when the
// path is not absolute or names no regular file (CO_E_DLLNOTFOUND), when the file or its folder
// is owned or writable by another user (E_ACCESSDENIED), or when the file is not a module or has
// no DllGetClassObject entry (CO_E_ERRORINDLL).
Status GetClassObjectFromModule(const std::string& path, REFCLSID clsid, REFIID riid, void** ppv);

// Unloads every loaded module whose DllCanUnloadNow answers S_OK.
void FreeUnusedModules();

}  // namespace automation::activation
