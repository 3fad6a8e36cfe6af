// The script and the bookkeeping that the test and both fake modules share. Lives in
// libpsapi_fake_control.so; the fake modules reach it through these functions.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "psapi_fake/fake.h"

namespace psapi_fake::detail {

struct State {
    Script script;
    // Slot i holds the script index of the process behind handle 4 * (i + 1), or -1 when free.
    std::vector<int> slots;
    Counters counters;
    std::map<std::string, int, std::less<>> calls;
};

PSAPI_FAKE_API State& GetState();
// Counts one call of an entry.
PSAPI_FAKE_API void CountCall(const char* entry);
// The process behind an open handle, or null.
PSAPI_FAKE_API const Process* ProcessOfHandle(HANDLE handle);
// The module of a process with this handle (0 means entry 0), or null.
PSAPI_FAKE_API const Module* FindModule(const Process& process, HMODULE module);
// The first driver with this non-zero address, or null.
PSAPI_FAKE_API const Driver* FindDriver(LPVOID address);
// Sets the thread's last error and gives the failure result of an entry (0, FALSE or null).
PSAPI_FAKE_API void SetLastErrorCode(DWORD error);
PSAPI_FAKE_API DWORD LastErrorCode();
template <class Result = BOOL>
Result Fail(DWORD error) {
    SetLastErrorCode(error);
    return Result{};
}
// Writes text by the real rules, or unterminated when asked; 0 for a null buffer or size 0.
PSAPI_FAKE_API DWORD WriteText(const std::string& text, bool unterminated, char* buffer,
                               DWORD nSize);

}  // namespace psapi_fake::detail
