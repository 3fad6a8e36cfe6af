#include "metrics_scrape.h"

#include <chrono>

#include "cell.h"
#include "failure.h"
#include "process_look.h"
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
        return RecordsFromTable(client.Processes(pid, detailType, false), detailType);
    } catch (const CallFailed& e) {
        if (e.failure().number == kNothingEnumerated && detailType == kModules)
            return RecordsFromTable(Table{}, kModules);
        throw Unread{e.failure().number == kOpenProcessFailed ? WhyUnread(pid, procRoot)
                                                              : ScrapeError::Other};
    }
}

}  // namespace

ScrapeResult Scrape(Client& client, const ScrapeOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    ScrapeResult result;
    result.modules = options.modules;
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
        const LONG pid = static_cast<LONG>(*id);
        ProcessReading process;
        process.pid = pid;
        process.name = CellText(list.At(row, *nameField));
        try {
            process.memory = ReadMemory(Read(client, pid, kMemory, options.procRoot));
            if (!process.memory)
                throw Unread{ScrapeError::Other};
            Records detail = Read(client, pid, kDetail, options.procRoot);
            // Without its one row the detail is no reading either.
            if (detail.rows != 1 || OpenedNothing(detail))
                throw Unread{WhyUnread(pid, options.procRoot)};
            process.times = ReadTimes(detail);
            if (options.modules)
                process.modules = ReadModules(Read(client, pid, kModules, options.procRoot));
        } catch (const Unread& unread) {
            ++result.errors[static_cast<std::size_t>(unread.reason)];
        }
        if (process.memory)
            result.processes.push_back(std::move(process));
    }
    result.durationSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace corvane::exporter
