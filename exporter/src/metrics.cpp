#include "metrics.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>

#include <text/shown.h>

namespace corvane::exporter {

using namespace corvane::client;

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";
// The longest text that the library's buffers hold (260 bytes with the terminating zero).
constexpr std::size_t kLibraryTextBytes = 259;

std::optional<double> Number(const Records& records, std::string_view key) {
    const std::optional<std::size_t> field = records.IndexOf(key);
    if (!field || records.rows < 1)
        return std::nullopt;
    const Cell& cell = records.At(0, *field);
    if (const auto* n = std::get_if<std::int64_t>(&cell.value))
        return static_cast<double>(*n);
    if (const auto* u = std::get_if<std::uint64_t>(&cell.value))
        return static_cast<double>(*u);
    if (const auto* d = std::get_if<double>(&cell.value))
        return std::isfinite(*d) ? std::optional<double>(*d) : std::nullopt;
    return std::nullopt;
}

// A whole number of the table as it is; a double (a VT_R8 cell) rounded.
std::optional<std::int64_t> Whole(const Records& records, std::string_view key) {
    const std::optional<std::size_t> field = records.IndexOf(key);
    if (field && records.rows >= 1) {
        if (const auto* n = std::get_if<std::int64_t>(&records.At(0, *field).value))
            return *n;
    }
    const std::optional<double> value = Number(records, key);
    if (!value || *value < -9.2e18 || *value > 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(*value));
}

}  // namespace

double Seconds(std::int64_t ms) {
    return static_cast<double>(ms) / 1000.0;
}

const char* ScrapeErrorReason(ScrapeError error) {
    switch (error) {
        case ScrapeError::Ended:
            return "ended";
        case ScrapeError::AccessDenied:
            return "access_denied";
        case ScrapeError::Other:
            break;
    }
    return "other";
}

std::optional<MemoryReading> ReadMemory(const Records& memory) {
    std::optional<std::int64_t> workingSet = Whole(memory, "working_set");
    std::optional<std::int64_t> pagefile = Whole(memory, "pagefile");
    std::optional<std::int64_t> faults = Whole(memory, "page_faults");
    if (!workingSet || !pagefile || !faults)
        return std::nullopt;
    // The count is unsigned 32-bit (capped there) but its cell is a signed LONG: past 2^31 it
    // reads negative, which a counter must never be.
    return MemoryReading{*workingSet, *pagefile,
                         static_cast<std::int64_t>(static_cast<std::uint32_t>(*faults))};
}

std::optional<TimesReading> ReadTimes(const Records& detail) {
    std::optional<std::int64_t> user = Whole(detail, "user_time_ms");
    std::optional<std::int64_t> system = Whole(detail, "kernel_time_ms");
    if (!user || !system || *user < 0 || *system < 0)
        return std::nullopt;
    return TimesReading{*user, *system};
}

bool MayBeCut(std::string_view path) {
    return path.size() >= kLibraryTextBytes - 3;
}

std::optional<std::vector<ModuleReading>> ReadModules(const Records& modules,
                                                      const ExactPath& exact) {
    std::vector<ModuleReading> out;
    const std::optional<std::size_t> pathField = modules.IndexOf("path");
    const std::optional<std::size_t> baseField = modules.IndexOf("base_address");
    if (!pathField)
        return out;
    std::set<std::pair<std::string, bool>> seen;
    for (std::size_t r = 0; r < modules.rows; ++r) {
        const auto* text = std::get_if<std::string>(&modules.At(r, *pathField).value);
        if (!text || text->empty())
            continue;
        ModuleReading module{*text, false};
        if (exact && MayBeCut(module.path)) {
            const Cell* base = baseField ? &modules.At(r, *baseField) : nullptr;
            const auto* address = base ? std::get_if<std::uint64_t>(&base->value) : nullptr;
            std::optional<std::string> whole =
                address ? exact(*address, module.path) : std::nullopt;
            if (!whole)
                return std::nullopt;
            module.path = std::move(*whole);
        }
        if (module.path.size() > kDeletedSuffix.size() && module.path.ends_with(kDeletedSuffix)) {
            module.path.resize(module.path.size() - kDeletedSuffix.size());
            module.deleted = true;
        }
        if (seen.emplace(module.path, module.deleted).second)
            out.push_back(std::move(module));
    }
    return out;
}

std::string LabelText(std::string_view text) {
    return text::Shown(text);
}

MetricFamily Family(std::string name, MetricType type, std::string unit, std::string help) {
    MetricFamily family;
    family.name = std::move(name);
    family.type = type;
    family.unit = std::move(unit);
    family.help = std::move(help);
    return family;
}

MetricFamily BuildInfoFamily(std::string_view version) {
    MetricFamily build = Family("corvane_build", MetricType::Info, "",
                                "The version of Corvane that wrote these metrics.");
    build.samples.push_back(Sample{{{"version", LabelText(version)}}, std::int64_t{1}});
    return build;
}

std::vector<MetricFamily> ScrapeFamilies(const ScrapeResult& scrape) {
    MetricFamily duration = Family("corvane_scrape_duration_seconds", MetricType::Gauge, "seconds",
                                   "Time that reading the tables of this scrape took.");
    duration.samples.push_back(Sample{{}, scrape.durationSeconds});
    MetricFamily errors =
        Family("corvane_scrape_errors", MetricType::Counter, "",
               "Processes that could not be read, by reason: ended between the list and the "
               "read, access_denied (another user's process), other.");
    for (ScrapeError error : kScrapeErrors) {
        errors.samples.push_back(Sample{{{"reason", ScrapeErrorReason(error)}},
                                        scrape.errors[static_cast<std::size_t>(error)]});
    }
    std::vector<MetricFamily> families;
    families.push_back(std::move(duration));
    families.push_back(std::move(errors));
    return families;
}

std::vector<MetricFamily> ProcessFamilies(const ScrapeResult& scrape) {
    MetricFamily workingSet =
        Family("corvane_process_working_set_bytes", MetricType::Gauge, "bytes",
               "Working set of the process: its resident memory (VmRSS).");
    MetricFamily pagefile = Family(
        "corvane_process_pagefile_bytes", MetricType::Gauge, "bytes",
        "Page-file usage of the process: its private anonymous memory, resident and swapped.");
    MetricFamily cpu = Family("corvane_process_cpu_seconds", MetricType::Counter, "seconds",
                              "CPU time the process has used, in user and in system mode.");
    MetricFamily faults = Family("corvane_process_page_faults", MetricType::Counter, "",
                                 "Page faults of the process, minor and major together.");
    MetricFamily modules =
        Family("corvane_module", MetricType::Info, "",
               "A module (the executable, the dynamic loader or a shared library) that the process "
               "has mapped; deleted is true when its file was removed after it was mapped.");
    for (const ProcessReading& process : scrape.processes) {
        const std::vector<Label> labels = {{"pid", std::to_string(process.pid)},
                                           {"name", LabelText(process.name)}};
        if (process.memory) {
            workingSet.samples.push_back(Sample{labels, process.memory->workingSetBytes});
            pagefile.samples.push_back(Sample{labels, process.memory->pagefileBytes});
            faults.samples.push_back(Sample{labels, process.memory->pageFaults});
        }
        if (process.times) {
            for (auto [mode, ms] : {std::pair{"user", process.times->userMs},
                                    std::pair{"system", process.times->systemMs}}) {
                std::vector<Label> withMode = labels;
                withMode.push_back({"mode", mode});
                cpu.samples.push_back(Sample{std::move(withMode), Seconds(ms)});
            }
        }
        if (scrape.modules) {
            for (const ModuleReading& module : process.modules) {
                std::vector<Label> moduleLabels = labels;
                moduleLabels.push_back({"path", LabelText(module.path)});
                moduleLabels.push_back({"deleted", module.deleted ? "true" : "false"});
                modules.samples.push_back(Sample{std::move(moduleLabels), std::int64_t{1}});
            }
        }
    }
    std::vector<MetricFamily> families;
    families.push_back(std::move(workingSet));
    families.push_back(std::move(pagefile));
    families.push_back(std::move(cpu));
    families.push_back(std::move(faults));
    if (scrape.modules)
        families.push_back(std::move(modules));
    return families;
}

}  // namespace corvane::exporter
