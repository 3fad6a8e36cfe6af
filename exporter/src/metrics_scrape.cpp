#include "metrics_scrape.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "cell.h"
#include "failure.h"
#include "file_io.h"
#include "kernel_threads.h"
#include "module_paths.h"
#include "process_look.h"
#include "process_reader.h"
#include "schema.h"
#include "selection.h"

namespace corvane::exporter {

using namespace corvane::client;

namespace {

constexpr LONG kProcessList = 0;
constexpr LONG kDetail = 1;
constexpr LONG kMemory = 2;
constexpr LONG kModules = 4;

// The library's error 424 (object required): the enumeration gave nothing, as for the kernel
// threads' stand-in, which has no modules.
constexpr HRESULT kNothingEnumerated = static_cast<HRESULT>(0x800405A8);

ScrapeError WhyUnread(LONG pid, const std::string& procRoot) {
    switch (LookOfProcess(pid, procRoot)) {
        case ProcessLook::Gone:
            return ScrapeError::Ended;
        case ProcessLook::Refused:
            return ScrapeError::AccessDenied;
        case ProcessLook::Other:
            break;
    }
    return ScrapeError::Other;
}

// Thrown inside one process's reading: the reason it stopped.
struct Unread {
    ScrapeError reason;
};

Records Read(Client& client, LONG pid, LONG detailType, const std::string& procRoot) {
    try {
        // Module addresses as numbers, to find a module again by its base.
        return RecordsFromTable(client.Processes(pid, detailType, false), detailType,
                                AddressForm::Number);
    } catch (const CallFailed& e) {
        if (e.failure().number == kNothingEnumerated && detailType == kModules)
            return RecordsFromTable(Table{}, kModules);
        throw Unread{e.failure().number == kOpenProcessFailed ? WhyUnread(pid, procRoot)
                                                              : ScrapeError::Other};
    }
}

Records ReadDetail(Client& client, LONG pid, const std::string& procRoot) {
    Records detail = Read(client, pid, kDetail, procRoot);
    // Without its one row the detail is no reading either.
    if (detail.rows != 1 || OpenedNothing(detail))
        throw Unread{WhyUnread(pid, procRoot)};
    return detail;
}

// A process to read: its pid, and its name when the list gave it.
struct Target {
    LONG pid;
    std::optional<std::string> name;
};

// Every process as the process-status layer lists them for the library (kernel threads left
// out, kthreadd standing for them), without the names that the library's list looks up for
// each: the detail table names each process, and it is read anyway.
std::vector<LONG> ListedIds(const std::string& procRoot) {
    const psapi::UniqueFd root = psapi::OpenAt(AT_FDCWD, procRoot.c_str(), O_RDONLY | O_DIRECTORY);
    std::vector<DWORD> ids;
    if (!root || !psapi::ListProcessIds(root.get(), ids)) {
        throw CallFailed(Failure{
            E_FAIL, "corvane",
            "The processes cannot be listed from " + procRoot + ": " + std::strerror(errno)});
    }
    psapi::LeaveOutKernelThreads(root.get(), ids);
    std::vector<LONG> pids;
    for (DWORD id : ids) {
        if (id > 0 && id <= 0x7FFFFFFF)
            pids.push_back(static_cast<LONG>(id));
    }
    return pids;
}

std::vector<Target> Targets(Client& client, const ScrapeOptions& options) {
    std::vector<Target> targets;
    if (options.names.empty()) {
        std::vector<LONG> pids = options.pids.empty() ? ListedIds(options.procRoot) : options.pids;
        std::sort(pids.begin(), pids.end());
        pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
        for (LONG pid : pids) {
            if (pid > 0)
                targets.push_back(Target{pid, std::nullopt});
        }
        return targets;
    }
    Records list = RecordsFromTable(client.Processes(0, kProcessList, false), kProcessList);
    Selection selection;
    selection.pids = options.pids;
    selection.names = options.names;
    ApplySelection(list, selection);
    const std::optional<std::size_t> pidField = list.IndexOf("pid");
    const std::optional<std::size_t> nameField = list.IndexOf("name");
    for (std::size_t row = 0; pidField && nameField && row < list.rows; ++row) {
        const auto* id = std::get_if<std::int64_t>(&list.At(row, *pidField).value);
        if (!id || *id <= 0 || *id > 0x7FFFFFFF)
            continue;  // the list's id 0 is the idle placeholder, no process to read
        targets.push_back(Target{static_cast<LONG>(*id), CellText(list.At(row, *nameField))});
    }
    return targets;
}

}  // namespace

ScrapeResult Scrape(Client& client, const ScrapeOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    ScrapeResult result;
    result.modules = options.modules;
    for (const Target& target : Targets(client, options)) {
        if (options.stopped && options.stopped())
            throw ScrapeStopped{};
        const LONG pid = target.pid;
        ProcessReading process;
        process.pid = pid;
        try {
            std::optional<Records> detail;
            if (target.name) {
                process.name = *target.name;
            } else {
                detail = ReadDetail(client, pid, options.procRoot);
                const std::optional<std::size_t> name = detail->IndexOf("name");
                process.name = name ? CellText(detail->At(0, *name)) : std::string();
            }
            process.memory = ReadMemory(Read(client, pid, kMemory, options.procRoot));
            if (!process.memory)
                throw Unread{ScrapeError::Other};
            if (!detail)
                detail = ReadDetail(client, pid, options.procRoot);
            process.times = ReadTimes(*detail);
            if (options.modules) {
                ModulePaths whole(options.procRoot, pid);
                std::optional<std::vector<ModuleReading>> modules =
                    ReadModules(Read(client, pid, kModules, options.procRoot),
                                [&](std::uint64_t base, std::string_view cut) {
                                    return whole.PathAt(base, cut);
                                });
                if (!modules)
                    throw Unread{WhyUnread(pid, options.procRoot)};
                process.modules = std::move(*modules);
            }
        } catch (const Unread& unread) {
            ++result.errors[static_cast<std::size_t>(unread.reason)];
            if (unread.reason != ScrapeError::Ended)
                result.unread.push_back(pid);
        }
        if (process.memory)
            result.processes.push_back(std::move(process));
    }
    result.durationSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace corvane::exporter
