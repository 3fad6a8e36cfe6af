// A module loaded into this process from the very descriptor that was checked: the file is
// opened once (trusted_open.h), examined, and handed to the dynamic loader as
// /proc/self/fd/N, which names that open file and not whatever sits at its path by then. The
// shared objects it needs that are not loaded yet are found as the dynamic loader would find
// them (needed_search.h: beside it, its search path, the system's folders) and loaded the same
// way first, each with what it needs, so the dynamic loader finds them all loaded (by soname
// or by the name needed, needed_names.h) and opens nothing itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "module_handle.h"
#include "trusted_open.h"

namespace automation::loader {

class CheckedModule {
  public:
    CheckedModule() = default;
    CheckedModule(CheckedModule&&) noexcept = default;
    CheckedModule& operator=(CheckedModule&&) noexcept;
    CheckedModule(const CheckedModule&) = delete;
    CheckedModule& operator=(const CheckedModule&) = delete;
    ~CheckedModule();

    const std::string& path() const { return path_; }
    void* handle() const { return handle_.get(); }
    explicit operator bool() const { return static_cast<bool>(handle_); }

    template <class Fn>
    Fn Entry(const char* name) const {
        return handle_.Entry<Fn>(name);
    }

    // Keeps the module (and what it needs) loaded to the end of the process.
    void release();

  private:
    friend Status LoadChecked(const std::string& path, const std::string& noun, CheckedModule& out);
    friend Status LoadCheckedAt(const std::string& path, const std::string& noun, int depth,
                                Links links, CheckedModule& out);
    void unload();

    std::vector<CheckedModule> needed_;  // unloaded after this module
    UniqueFd file_;                      // open while loaded: the loader knows it by its number
    activation::ModuleHandle handle_;
    std::string path_;
};

// Opens, checks and loads the module at `path` (absolute). Failures, each with its message:
// those of OpenTrusted; a file cut short or too large to be a module, with a damaged dynamic
// section, or one the dynamic loader refuses (CO_E_ERRORINDLL, in the loader's words, naming
// `path`); a shared object it needs that is found nowhere, or named by a relative path
// (CO_E_ERRORINDLL, naming it and where it was searched for); the same failures for each
// shared object it needs, transitively, naming that one (a file or folder on its way that
// another user could change: E_ACCESSDENIED).
Status LoadChecked(const std::string& path, const std::string& noun, CheckedModule& out);

// For tests only: called with the path after every check and before the dynamic loader opens
// the file, so a test can replace the file or a folder at that moment.
using LoadHook = void (*)(const char* path, void* context);
void SetLoadHook(LoadHook hook, void* context);

}  // namespace automation::loader
