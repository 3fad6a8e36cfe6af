// A process's modules: the list, names, paths and image information.
#include <cerrno>
#include <cstdint>
#include <new>

#include "access.h"
#include "core.h"
#include "deleted_name.h"
#include "elf/elf_file.h"
#include "last_error.h"
#include "state.h"
#include "text_copy.h"

namespace psapi::core {

namespace {

// The handle's module list, read once; null (with the last error set) when the handle may not
// read it or the process has no images (a kernel thread, a zombie) or its maps cannot be read.
// A read that ran out of descriptors or memory is not the process's answer: it is not kept, so
// a later query reads again.
const std::vector<ModuleRecord>* Modules(ProcessHandle& process) {
    if (!MayReadMemory(process.access)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (!process.modules_read) {
        bool ends_complete = true;
        errno = 0;
        auto modules =
            ReadModuleBases(process.fds.dir.get(), process.fds.maps.get(), ends_complete);
        if (!modules) {
            const DWORD error = ErrorFromErrno(errno, ERROR_INVALID_PARAMETER);
            if (IsResourceError(error)) {
                SetLastError(error);
                return nullptr;
            }
        }
        // Both sized before either is kept, so that they always agree.
        std::vector<bool> end_read(modules ? modules->size() : 0, ends_complete);
        process.modules = std::move(modules);
        process.end_read = std::move(end_read);
        process.modules_read = true;
    }
    if (!process.modules || process.modules->empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &*process.modules;
}

// The handle's module list for an entry: null with the last error set for an unknown handle
// or a list that cannot be read.
const std::vector<ModuleRecord>* ModulesOf(ProcessHandle* process) {
    if (process == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return Modules(*process);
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
        return Fail<DWORD>(ERROR_INVALID_PARAMETER);
    }
    Locked state;
    ProcessHandle* process = state->handles.Find(handle);
    const auto* modules = ModulesOf(process);
    if (modules == nullptr) {
        return 0;
    }
    const std::ptrdiff_t i = FindModule(*process, module);
    if (i < 0) {
        return Fail<DWORD>(ERROR_INVALID_HANDLE);
    }
    std::string scratch;
    const std::string_view path = ShownPath((*modules)[static_cast<std::size_t>(i)], scratch);
    return CopyText(base_name ? BaseName(path) : path, buffer, size);
}

}  // namespace

BOOL EnumProcessModules(HANDLE handle, HMODULE* out, DWORD cb, DWORD* needed) try {
    if (needed == nullptr || (out == nullptr && cb != 0)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    Locked state;
    const auto* modules = ModulesOf(state->handles.Find(handle));
    if (modules == nullptr) {
        return 0;
    }
    const std::size_t bytes = modules->size() * sizeof(HMODULE);
    if (bytes > UINT32_MAX) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const std::size_t room = cb / sizeof(HMODULE);
    for (std::size_t i = 0; i < modules->size() && i < room; ++i) {
        out[i] = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>((*modules)[i].base));
    }
    *needed = static_cast<DWORD>(bytes);
    return 1;
} catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
}

DWORD GetModuleBaseNameA(HANDLE handle, HMODULE module, char* buffer, DWORD size) try {
    return CopyModuleText(handle, module, buffer, size, true);
} catch (const std::bad_alloc&) {
    return Fail<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
}

DWORD GetModuleFileNameExA(HANDLE handle, HMODULE module, char* buffer, DWORD size) try {
    return CopyModuleText(handle, module, buffer, size, false);
} catch (const std::bad_alloc&) {
    return Fail<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL GetModuleInformation(HANDLE handle, HMODULE module, MODULEINFO* info, DWORD cb) try {
    if (info == nullptr || cb < sizeof(MODULEINFO)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    Locked state;
    ProcessHandle* process = state->handles.Find(handle);
    const auto* modules = ModulesOf(process);
    if (modules == nullptr) {
        return 0;
    }
    const std::ptrdiff_t i = FindModule(*process, module);
    if (i < 0) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    const auto at = static_cast<std::size_t>(i);
    ModuleRecord& record = (*process->modules)[at];
    if (!process->end_read[at]) {
        errno = 0;
        if (!CompleteModuleEnd(process->fds.maps.get(), record)) {
            // Most often the process ended before its image could be measured.
            return Fail(ErrorFromErrno(errno, ERROR_INVALID_PARAMETER));
        }
        process->end_read[at] = true;
    }
    if (!process->entries_read) {
        // All at once: a table of modules asks for every one, at a few calls in all. Both are
        // sized before either is kept, so that they always agree.
        auto entries = ReadEntriesFromMemory(
            process->fds.dir.get(), state->proc_root_is_ours ? process->pid : 0, *process->modules);
        std::vector<bool> checked(entries.size(), false);
        process->entries = std::move(entries);
        process->entry_checked = std::move(checked);
        process->entries_read = true;
    }
    auto& entry = process->entries[at];
    if (!entry) {
        errno = 0;
        const std::uint64_t read = ReadModuleEntry(process->fds.dir.get(), record);
        // No descriptor or memory left to read the file is no answer of the file's: not kept.
        if (read == 0 && IsResourceError(ErrorFromErrno(errno, 0))) {
            return Fail(ErrorFromErrno(errno, 0));
        }
        entry = read;
    } else if (!process->entry_checked[at]) {
        entry = elf::EntryWithinImage(*entry, record.base, record.end);
    }
    process->entry_checked[at] = true;
    const std::uint64_t size = record.end - record.base;
    info->lpBaseOfDll = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(record.base));
    // A 32-bit field: an image larger than 4 GiB reads the largest size it can hold.
    info->SizeOfImage = static_cast<DWORD>(size > UINT32_MAX ? UINT32_MAX : size);
    info->EntryPoint = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(*entry));
    return 1;
} catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace psapi::core
