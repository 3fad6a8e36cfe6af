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
std::vector<ModuleSlot>* Modules(ProcessHandle& process) {
    if (!MayReadMemory(process.access)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (!process.modules_read) {
        errno = 0;
        std::optional<std::vector<ModuleRecord>> modules;
        bool complete = true;
        switch (OpenMaps(process.fds)) {
            case OpenStatus::kOk:
                modules = ReadModuleBases(process.fds.dir.get(), process.fds.maps.get(),
                                          process.fds.exe, complete);
                break;
            case OpenStatus::kAccessDenied:
                return Fail<std::vector<ModuleSlot>*>(ERROR_ACCESS_DENIED);
            case OpenStatus::kNoProcess:
            case OpenStatus::kFailed:
                break;
        }
        if (!modules) {
            const DWORD error = ErrorFromErrno(errno, ERROR_INVALID_PARAMETER);
            if (IsResourceError(error)) {
                SetLastError(error);
                return nullptr;
            }
        }
        std::optional<std::vector<ModuleSlot>> slots;
        if (modules) {
            slots.emplace();
            slots->reserve(modules->size());
            for (ModuleRecord& record : *modules) {
                ModuleSlot& slot = slots->emplace_back();
                slot.record = std::move(record);
                slot.named = complete || slots->size() == 1;  // the executable is named
                slot.end_read = complete;
            }
        }
        process.modules = std::move(slots);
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
std::vector<ModuleSlot>* ModulesOf(ProcessHandle* process) {
    if (process == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return Modules(*process);
}

// The module by its handle (its base); a null handle is the executable. Null with the last
// error set when the process has no such module. A table asks for its modules in order, so the
// search starts where the last one ended.
ModuleSlot* FindModule(ProcessHandle& process, HMODULE module) {
    auto& modules = *process.modules;
    if (module == nullptr) {
        return &modules[0];
    }
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const std::size_t n = modules.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (process.last_found + k) % n;
        if (modules[i].record.base == base) {
            process.last_found = i;
            return &modules[i];
        }
    }
    return Fail<ModuleSlot*>(ERROR_INVALID_HANDLE);
}

// The module that an entry asks about, its list read first; null with the last error set.
ModuleSlot* ModuleOf(ProcessHandle* process, HMODULE module) {
    return ModulesOf(process) != nullptr ? FindModule(*process, module) : nullptr;
}

// Sets the module's path if it has none yet; false with the last error set when the process
// can no longer name it (most often it has ended).
bool EnsureNamed(ProcessHandle& process, ModuleSlot& slot) {
    if (slot.named) {
        return true;
    }
    errno = 0;
    const bool executable = &slot == &process.modules->front();
    if (!NameModule(process.fds.dir.get(), process.fds.maps.get(), executable, slot.record)) {
        return Fail<bool>(ErrorFromErrno(errno, ERROR_INVALID_PARAMETER));
    }
    slot.named = true;
    return true;
}

// Reads the entry point of `wanted` from memory if that was not tried yet: alone for the
// first module asked, then with every other one not tried yet.
void ReadEntries(ProcessHandle& process, DWORD pid, ModuleSlot& wanted) {
    if (wanted.entry_tried) {
        return;
    }
    std::vector<ModuleSlot*> slots;
    if (!process.entry_asked) {
        slots.push_back(&wanted);
    } else {
        for (ModuleSlot& slot : *process.modules) {
            if (!slot.entry_tried) {
                slots.push_back(&slot);
            }
        }
    }
    std::vector<const ModuleRecord*> records;
    records.reserve(slots.size());
    for (const ModuleSlot* slot : slots) {
        records.push_back(&slot->record);
    }
    auto entries = ReadEntriesFromMemory(process.fds.dir.get(), pid, records);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i]->entry = entries[i];
        slots[i]->entry_tried = true;
    }
    process.entry_asked = true;
}

// The module's path or base name, copied the platform's way.
DWORD CopyModuleText(HANDLE handle, HMODULE module, char* buffer, DWORD size, bool base_name) {
    if (buffer == nullptr || size == 0) {
        return Fail<DWORD>(ERROR_INVALID_PARAMETER);
    }
    Locked state;
    ProcessHandle* process = state->handles.Find(handle);
    ModuleSlot* slot = ModuleOf(process, module);
    if (slot == nullptr || !EnsureNamed(*process, *slot)) {
        return 0;
    }
    std::string scratch;
    const std::string_view path = ShownPath(slot->record, scratch);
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
        out[i] = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>((*modules)[i].record.base));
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
    ModuleSlot* slot = ModuleOf(process, module);
    if (slot == nullptr) {
        return 0;
    }
    ModuleRecord& record = slot->record;
    if (!slot->end_read) {
        errno = 0;
        if (!CompleteModuleEnd(process->fds.maps.get(), record)) {
            // Most often the process ended before its image could be measured.
            return Fail(ErrorFromErrno(errno, ERROR_INVALID_PARAMETER));
        }
        slot->end_read = true;
    }
    ReadEntries(*process, state->proc_root_is_ours ? process->pid : 0, *slot);
    auto& entry = slot->entry;
    if (!entry) {
        // The file answers; it needs the path to check the file seen from the process's root.
        if (!EnsureNamed(*process, *slot)) {
            return 0;
        }
        errno = 0;
        const std::uint64_t read = ReadModuleEntry(process->fds.dir.get(), record);
        // No descriptor or memory left to read the file is no answer of the file's: not kept.
        if (read == 0 && IsResourceError(ErrorFromErrno(errno, 0))) {
            return Fail(ErrorFromErrno(errno, 0));
        }
        entry = read;
    } else if (!slot->entry_checked) {
        entry = elf::EntryWithinImage(*entry, record.base, record.end);
    }
    slot->entry_checked = true;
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
