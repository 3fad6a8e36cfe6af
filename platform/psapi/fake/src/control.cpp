/*
 * Holds the one script that the fake entries answer from, together with the handle table, the
 * counters and the call counts. A test replaces all of these through SetScript; the entries then
 * look up processes, modules and drivers here and get pointers into the stored script, so such a
 * pointer is good only until the next SetScript. The last error is kept apart, one per thread, and
 * SetScript leaves it as it was.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "state.h"

namespace psapi_fake {

namespace detail {

State& GetState() {
    static State state;
    return state;
}

namespace {

thread_local DWORD t_last_error = 0;

}  // namespace

void SetLastErrorCode(DWORD error) {
    t_last_error = error;
}

DWORD LastErrorCode() {
    return t_last_error;
}

void CountCall(const char* entry) {
    auto& calls = GetState().calls;
    auto it = calls.find(std::string_view(entry));
    if (it == calls.end()) {
        calls.emplace(entry, 1);
    } else {
        ++it->second;
    }
}

const Process* ProcessOfHandle(HANDLE handle) {
    State& state = GetState();
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    // Handles are 4 times the slot number counted from 1. With two slots, 4 and 8 pass, 12 gives 3
    // and is refused, and 6 is no multiple of 4. Zero must be refused first, or the index below
    // would wrap.
    if (value == 0 || value % 4 != 0 || value / 4 > state.slots.size()) {
        return nullptr;
    }
    // A slot holds an index into the script's processes, or a negative number once its handle is
    // closed.
    const int index = state.slots[value / 4 - 1];
    return index < 0 ? nullptr : &state.script.processes[static_cast<std::size_t>(index)];
}

const Module* FindModule(const Process& process, HMODULE module) {
    if (process.modules.empty()) {
        return nullptr;
    }
    if (module == nullptr) {
        return &process.modules.front();
    }
    const auto value = reinterpret_cast<std::uint64_t>(module);
    for (const Module& m : process.modules) {
        if (m.handle == value) {
            return &m;
        }
    }
    return nullptr;
}

const Driver* FindDriver(LPVOID address) {
    const auto value = reinterpret_cast<std::uint64_t>(address);
    if (value == 0) {
        return nullptr;
    }
    for (const Driver& d : GetState().script.drivers) {
        if (d.address == value) {
            return &d;
        }
    }
    return nullptr;
}

DWORD WriteText(const std::string& text, bool unterminated, char* buffer, DWORD nSize) {
    if (buffer == nullptr || nSize == 0) {
        return Fail<DWORD>(ERROR_INVALID_PARAMETER);
    }
    if (unterminated) {
        const std::size_t n = std::min<std::size_t>(text.size(), nSize);
        std::memcpy(buffer, text.data(), n);
        return static_cast<DWORD>(n);
    }
    // One byte is kept for the zero: "abcdef" with nSize 4 writes "abc" and a zero and returns 3.
    // The check for nSize 0 above keeps the subtraction from wrapping.
    const std::size_t n = std::min<std::size_t>(text.size(), nSize - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

}  // namespace detail

void SetScript(const Script& script) {
    detail::State& state = detail::GetState();
    state.script = script;
    // The slots index the old script's processes, so they must go whenever the script is replaced.
    state.slots.clear();
    state.counters = Counters{};
    state.calls.clear();
}

void Reset() {
    SetScript(Script{});
}

Counters GetCounters() {
    return detail::GetState().counters;
}

int Calls(const std::string& entry) {
    const auto& calls = detail::GetState().calls;
    auto it = calls.find(entry);
    return it == calls.end() ? 0 : it->second;
}

long long PidOfHandle(HANDLE handle) {
    const Process* process = detail::ProcessOfHandle(handle);
    return process == nullptr ? -1 : static_cast<long long>(process->pid);
}

}  // namespace psapi_fake
