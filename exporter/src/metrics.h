// The metrics of one scrape: what was read of each process through the library's raw tables,
// and the metric families that carry it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exposition.h"
#include "records.h"

namespace corvane::exporter {

using namespace corvane::client;

// Why a process could not be read, as corvane_scrape_errors_total{reason=...} counts it.
enum class ScrapeError { Ended, AccessDenied, Other };
inline constexpr std::array<ScrapeError, 3> kScrapeErrors = {
    ScrapeError::Ended, ScrapeError::AccessDenied, ScrapeError::Other};

// "ended" (the process ended between the list and its read), "access_denied" (another user's
// process, which needs privilege), "other" (any other failure of the library).
const char* ScrapeErrorReason(ScrapeError error);

struct MemoryReading {
    std::int64_t workingSetBytes = 0;
    std::int64_t pagefileBytes = 0;
    std::int64_t pageFaults = 0;
};

struct TimesReading {
    double userSeconds = 0;
    double kernelSeconds = 0;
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
    std::vector<ProcessReading> processes;
    bool modules = false;  // whether the module family is part of it
    std::array<std::int64_t, kScrapeErrors.size()> errors{};  // by ScrapeError
    double durationSeconds = 0;
};

// The values of one row of the raw memory table (working_set, pagefile, page_faults) and of
// the raw detail table (user_time_ms, kernel_time_ms); nothing when a field is missing or not
// a number.
std::optional<MemoryReading> ReadMemory(const Records& memory);
std::optional<TimesReading> ReadTimes(const Records& detail);

// The modules of the raw modules table by path: a path ending in " (deleted)" (as the kernel
// writes one whose file was removed) is kept without it, deleted; a path given twice is
// listed once; empty paths are passed over.
std::vector<ModuleReading> ReadModules(const Records& modules);

// The families, in this order: working set, page file, CPU seconds (mode user and kernel),
// page faults, the module info (when asked for), the scrape's duration and its errors (every
// reason, 0 included). Every process sample is labelled pid and name.
std::vector<MetricFamily> MetricFamilies(const ScrapeResult& scrape);

}  // namespace corvane::exporter
