// A process handle of the kernel32 entries, closed exactly once on every way out of the
// producer that opened it.
#pragma once

#include <psapi/kernel32.h>

#include <utility>

namespace corvane {

class ProcessHandle {
  public:
    // The rights every producer asks for: query information and read memory (1040).
    static constexpr DWORD kAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

    // Opens the process, not inheritable. Both entries are bound first, so that a handle once
    // opened can always be closed; a binding failure raises. The holder is empty (get() == 0)
    // when the open gave no handle: the process has ended or may not be read. An open that
    // failed for lack of descriptors or memory raises (error 67 or 7) instead, as that says
    // nothing about the process.
    static ProcessHandle Open(DWORD processId);

    ProcessHandle() = default;
    ProcessHandle(ProcessHandle&& o) noexcept
        : handle_(std::exchange(o.handle_, nullptr)), close_(o.close_) {}
    ProcessHandle& operator=(ProcessHandle&& o) noexcept {
        if (this != &o) {
            reset();
            handle_ = std::exchange(o.handle_, nullptr);
            close_ = o.close_;
        }
        return *this;
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle() { reset(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset() {
        if (HANDLE h = std::exchange(handle_, nullptr))
            close_(h);
    }

  private:
    ProcessHandle(HANDLE handle, PFN_CloseHandle close) : handle_(handle), close_(close) {}

    HANDLE handle_ = nullptr;
    PFN_CloseHandle close_ = nullptr;
};

}  // namespace corvane
