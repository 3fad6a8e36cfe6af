// A process's modules: the list, names, paths and image information.
#include <cstdint>
#include <new>

#include "access.h"
#include "core.h"
#include "elf_image.h"
#include "state.h"
#include "text_copy.h"

namespace psapi::core {

namespace {

// The handle's module list, read once; null when the handle may not read it or the process
// has no images (a kernel thread, a zombie) or its maps cannot be read.
const std::vector<ModuleRecord>* Modules(ProcessHandle& process) {
    if (!MayReadMemory(process.access)) {
        return nullptr;
    }
    if (!process.modules_read) {
        process.modules_read = true;
        bool ends_complete = true;
        process.modules =
            ReadModuleBases(process.fds.dir.get(), process.fds.maps.get(), ends_complete);
        if (process.modules) {
            process.end_read.assign(process.modules->size(), ends_complete);
        }
    }
    return process.modules && !process.modules->empty() ? &*process.modules : nullptr;
}

// The index of a module by its handle (its base); a null handle is the executable. -1 when the
// process has no such module. A table asks for its modules in order, so the search starts
// where the last one ended.
std::ptrdiff_t FindModule(ProcessHandle& process, HMODULE module) {
    if (module == nullptr) {
        return 0;
    }
    const auto& modules = *process.modules;
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const std::size_t n = modules.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (process.last_found + k) % n;
        if (modules[i].base == base) {
            process.last_found = i;
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

// The module's path or base name, copied the platform's way.
DWORD CopyModuleText(HANDLE handle, HMODULE module, char* buffer, DWORD size, bool base_name) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    Locked state;
    ProcessHandle* process = state->handles.Find(handle);
    const auto* modules = process ? Modules(*process) : nullptr;
    const std::ptrdiff_t i = modules ? FindModule(*process, module) : -1;
    if (i < 0) {
        return 0;
    }
    const std::string& path = (*modules)[static_cast<std::size_t>(i)].path;
    return CopyText(base_name ? BaseName(path) : std::string_view(path), buffer, size);
}

}  // namespace

BOOL EnumProcessModules(HANDLE handle, HMODULE* out, DWORD cb, DWORD* needed) try {
    if (needed == nullptr || (out == nullptr && cb != 0)) {
        return 0;
    }
    Locked state;
    ProcessHandle* process = state->handles.Find(handle);
    const auto* modules = process ? Modules(*process) : nullptr;
    if (modules == nullptr) {
        return 0;
    }
    const std::size_t bytes = modules->size() * sizeof(HMODULE);
    if (bytes > UINT32_MAX) {
        return 0;
    }
    const std::size_t room = cb / sizeof(HMODULE);
    for (std::size_t i = 0; i < modules->size() && i < room; ++i) {
        out[i] = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>((*modules)[i].base));
    }
    *needed = static_cast<DWORD>(bytes);
    return 1;
} catch (const std::bad_alloc&) {
    return 0;
}

DWORD GetModuleBaseNameA(HANDLE handle, HMODULE module, char* buffer, DWORD size) try {
    return CopyModuleText(handle, module, buffer, size, true);
} catch (const std::bad_alloc&) {
    return 0;
}

DWORD GetModuleFileNameExA(HANDLE handle, HMODULE module, char* buffer, DWORD size) try {
    return CopyModuleText(handle, module, buffer, size, false);
} catch (const std::bad_alloc&) {
    return 0;
}

BOOL GetModuleInformation(HANDLE handle, HMODULE module, MODULEINFO* info, DWORD cb) try {
    if (info == nullptr || cb < sizeof(MODULEINFO)) {
        return 0;
    }
    Locked state;
    ProcessHandle* process = state->handles.Find(handle);
    const auto* modules = process ? Modules(*process) : nullptr;
    const std::ptrdiff_t i = modules ? FindModule(*process, module) : -1;
    if (i < 0) {
        return 0;
    }
    const auto at = static_cast<std::size_t>(i);
    ModuleRecord& record = (*process->modules)[at];
    if (!process->end_read[at]) {
        if (!CompleteModuleEnd(process->fds.maps.get(), record)) {
            return 0;  // the process ended before its image could be measured
        }
        process->end_read[at] = true;
    }
    if (!process->entries_read) {
        // All at once: a table of modules asks for every one, at a few calls in all.
        process->entries_read = true;
        process->entries = ReadEntriesFromMemory(
            process->fds.dir.get(), state->proc_root_is_ours ? process->pid : 0, *process->modules);
        process->entry_checked.assign(process->entries.size(), false);
    }
    auto& entry = process->entries[at];
    if (!entry) {
        entry = ReadModuleEntry(process->fds.dir.get(), record);
    } else if (!process->entry_checked[at]) {
        entry = EntryWithinImage(*entry, record.base, record.end);
    }
    process->entry_checked[at] = true;
    const std::uint64_t size = record.end - record.base;
    info->lpBaseOfDll = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(record.base));
    // A 32-bit field: an image larger than 4 GiB reads the largest size it can hold.
    info->SizeOfImage = static_cast<DWORD>(size > UINT32_MAX ? UINT32_MAX : size);
    info->EntryPoint = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(*entry));
    return 1;
} catch (const std::bad_alloc&) {
    return 0;
}

}  // namespace psapi::core
