// The metrics of one scrape: what was read of each process through the library's raw tables,
// and the metric families that carry it, one series a process (--group-by pid).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exposition.h"
#include "records.h"

namespace corvane::exporter {

using namespace corvane::client;

// Why a process could not be read, as corvane_scrape_errors_total{reason=...} counts it.
enum class ScrapeError { Ended, AccessDenied, Other };
inline constexpr std::array<ScrapeError, 3> kScrapeErrors = {
    ScrapeError::Ended, ScrapeError::AccessDenied, ScrapeError::Other};

// "ended" (the process ended between the list and its read, or a pid asked for is not there),
// "access_denied" (another user's process, which needs privilege), "other" (any other failure
// of the library).
const char* ScrapeErrorReason(ScrapeError error);

struct MemoryReading {
    std::int64_t workingSetBytes = 0;
    std::int64_t pagefileBytes = 0;
    std::int64_t pageFaults = 0;
};

// Whole milliseconds, as the library counts them, so that sums over many processes are exact.
struct TimesReading {
    std::int64_t userMs = 0;
    std::int64_t systemMs = 0;
};

struct ModuleReading {
    std::string path;  // without the kernel's " (deleted)" suffix
    bool deleted = false;
};

struct ProcessReading {
    std::int64_t pid = 0;
    std::string name;
    std::optional<MemoryReading> memory;
    std::optional<TimesReading> times;
    std::vector<ModuleReading> modules;
};

struct ScrapeResult {
    std::vector<ProcessReading> processes;  // those whose memory was read, by pid
    // Processes that are still there but could not be read this time (refused, or a failure
    // other than their end): what is known of them from earlier scrapes still holds.
    std::vector<std::int64_t> unread;
    bool modules = false;                                     // whether the modules were read
    std::array<std::int64_t, kScrapeErrors.size()> errors{};  // by ScrapeError
    double durationSeconds = 0;
};

// The values of one row of the raw memory table (working_set, pagefile, page_faults) and of
// the raw detail table (user_time_ms, kernel_time_ms); nothing when a field is missing or not
// a number.
std::optional<MemoryReading> ReadMemory(const Records& memory);
std::optional<TimesReading> ReadTimes(const Records& detail);

// Whether a path of the library may have been cut at its text buffer (259 bytes, backed off to
// a whole UTF-8 character): one of 256 bytes or more.
bool MayBeCut(std::string_view path);

// The whole path of the module loaded at `base` whose path the library gave as `cut`; nothing
// when it cannot be read exactly.
using ExactPath =
    std::function<std::optional<std::string>(std::uint64_t base, std::string_view cut)>;

// The modules of the raw modules table by path: a path that the library may have cut is
// replaced by `exact`'s (when given); a path ending in " (deleted)" (as the kernel writes one
// whose file was removed) is kept without it, deleted; a path given twice is listed once;
// empty paths are passed over. Nothing when a cut path cannot be read exactly.
std::optional<std::vector<ModuleReading>> ReadModules(const Records& modules,
                                                      const ExactPath& exact = {});

// A text of the system (a process name, a path) as a label value: escaped as the text table
// shows it, so that no control character reaches a parser.
std::string LabelText(std::string_view text);

// corvane_build_info{version} 1.
MetricFamily BuildInfoFamily(std::string_view version);

// corvane_scrape_duration_seconds and corvane_scrape_errors_total (every reason, 0 included).
std::vector<MetricFamily> ScrapeFamilies(const ScrapeResult& scrape);

// The per-process families, in this order: working set, page file, CPU seconds (mode user and
// system), page faults, the module info (when the modules were read). Every sample is
// labelled pid and name.
std::vector<MetricFamily> ProcessFamilies(const ScrapeResult& scrape);

// Milliseconds as seconds.
double Seconds(std::int64_t ms);

// A family with no samples yet.
MetricFamily Family(std::string name, MetricType type, std::string unit, std::string help);

}  // namespace corvane::exporter
