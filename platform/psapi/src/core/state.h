// The core's state: the handle table, the /proc root and the driver snapshot, behind one lock.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "driver_reader.h"
#include "file_io.h"
#include "process_reader.h"
#include "psapi/psapi.h"

namespace psapi::core {

// What one OpenProcess handle holds: the pinned process and what was read through it.
struct ProcessHandle {
    DWORD pid = 0;
    DWORD access = 0;
    ProcessFds fds;
    // The module list, read at the first module query and kept for the handle's life; the
    // image sizes and entry points are read only when first asked, which the process list
    // never does.
    bool modules_read = false;
    std::optional<std::vector<ModuleRecord>> modules;
    std::size_t last_found = 0;  // the module that the latest query named
    std::vector<bool> end_read;  // whether a record's `end` covers its whole run yet
    bool entries_read = false;
    // Entry points, relocated; nothing: not known yet (read from the file when asked).
    std::vector<std::optional<std::uint64_t>> entries;
    std::vector<bool> entry_checked;  // whether an entry has been checked against its image
    std::uint64_t peak_pagefile = 0;  // largest PagefileUsage read so far
};

// Handles are 4, 8, 12, ...: small, non-zero, 32-bit, and a closed value is handed out again.
class HandleTable {
  public:
    HANDLE Insert(std::unique_ptr<ProcessHandle> process);
    ProcessHandle* Find(HANDLE handle) const;
    bool Erase(HANDLE handle);
    void Clear() { slots_.clear(); }
    std::size_t Count() const;

  private:
    std::vector<std::unique_ptr<ProcessHandle>> slots_;
};

struct State {
    std::mutex mutex;
    HandleTable handles;
    std::string proc_path = "/proc";
    UniqueFd proc_root;                      // opened at first use
    bool proc_root_is_ours = false;          // its ids are this process's (ProcRootIsOurs)
    std::optional<std::uint64_t> boot_time;  // read at first use; constant until reboot
    std::vector<DWORD> pids;                 // EnumProcesses' buffer, reused
    DriverReader drivers;
    std::vector<DriverRecord> last_drivers;  // the latest snapshot, for the name queries
};

// The state, locked for the caller.
class Locked {
  public:
    Locked();
    State* operator->() { return &state_; }
    State& operator*() { return state_; }

  private:
    State& state_;
    std::lock_guard<std::mutex> lock_;
};

// The descriptor of the /proc root, opened on first use; -1 when it cannot be opened.
int ProcRoot(State& state);

}  // namespace psapi::core
