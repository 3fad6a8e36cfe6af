// The core's state: the handle table, the /proc root and the driver snapshot, behind one lock.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "driver_reader.h"
#include "file_io.h"
#include "id_cursor.h"
#include "process_reader.h"
#include "psapi/psapi.h"

namespace psapi::core {

// One module of a handle and how much of it has been read: each level is read when first
// asked (the process list asks for module 0's name only).
struct ModuleSlot {
    ModuleRecord record;
    bool named = false;     // `record.path` is set
    bool end_read = false;  // `record.end` covers the whole run
    // The entry point, relocated; nothing: not read yet, or memory did not give it (then the
    // file is read when asked).
    std::optional<std::uint64_t> entry;
    bool entry_tried = false;    // memory was asked for `entry`
    bool entry_checked = false;  // `entry` has been checked against the image
};

// What one OpenProcess handle holds: the pinned process and what was read through it.
struct ProcessHandle {
    DWORD pid = 0;
    DWORD access = 0;
    ProcessFds fds;
    // The module list, read at the first module query and kept for the handle's life.
    bool modules_read = false;
    std::optional<std::vector<ModuleSlot>> modules;
    std::size_t last_found = 0;  // the module that the latest query named
    // Entry points are read for the first module asked alone (the details of a process ask for
    // module 0 only), then for all the others at once (a module table asks for every one).
    bool entry_asked = false;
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
    // The latest listing of a root whose ids are ours, ascending, and how long an id of it
    // still names the thread group listed (an id handed out again may name a thread).
    std::vector<DWORD> listed;
    ListingTrust listing_trust;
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
