#include "ProcessHandle.h"

#include "EntryBinding.h"

namespace corvane {

ProcessHandle ProcessHandle::Open(DWORD processId) {
    const PFN_OpenProcess open = entries::OpenProcess();
    const PFN_CloseHandle close = entries::CloseHandle();
    return ProcessHandle(open(kAccess, /*bInheritHandle=*/0, processId), close);
}

}  // namespace corvane
