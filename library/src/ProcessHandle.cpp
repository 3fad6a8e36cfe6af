#include "ProcessHandle.h"

#include "EntryBinding.h"
#include "ProducerSupport.h"

namespace corvane {

ProcessHandle ProcessHandle::Open(DWORD processId) {
    const PFN_OpenProcess open = entries::OpenProcess();
    const PFN_CloseHandle close = entries::CloseHandle();
    HANDLE handle = open(kAccess, /*bInheritHandle=*/0, processId);
    if (!handle)
        RaiseIfOutOfResources();
    return ProcessHandle(handle, close);
}

}  // namespace corvane
