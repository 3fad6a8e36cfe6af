#include "groups.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace corvane::exporter {

namespace {

GroupCounters& operator+=(GroupCounters& sum, const GroupCounters& add) {
    sum.userMs += add.userMs;
    sum.systemMs += add.systemMs;
    sum.pageFaults += add.pageFaults;
    return sum;
}

bool AnyBelow(const GroupCounters& now, const GroupCounters& before) {
    return now.userMs < before.userMs || now.systemMs < before.systemMs ||
           now.pageFaults < before.pageFaults;
}

bool MapsADeletedFile(const ProcessReading& process) {
    return std::any_of(process.modules.begin(), process.modules.end(),
                       [](const ModuleReading& m) { return m.deleted; });
}

std::vector<Label> GroupLabel(const GroupRow& row) {
    return {{"group", row.group}};
}

}  // namespace

void GroupLedger::Retire(const Tracked& process) {
    groups_[process.group].ended += process.last;
}

std::vector<GroupRow> GroupLedger::Add(const ScrapeResult& scrape) {
    ++scrapes_;
    std::unordered_set<std::int64_t> present(scrape.unread.begin(), scrape.unread.end());
    for (const ProcessReading& process : scrape.processes)
        present.insert(process.pid);
    for (auto it = processes_.begin(); it != processes_.end();) {
        if (present.count(it->first) == 0) {
            Retire(it->second);
            it = processes_.erase(it);
        } else {
            ++it;
        }
    }

    std::map<std::string, GroupRow> rows;
    for (const ProcessReading& process : scrape.processes) {
        if (!process.memory)
            continue;
        std::string group = LabelText(process.name);
        GroupCounters now;
        now.pageFaults = process.memory->pageFaults;
        if (process.times) {
            now.userMs = process.times->userMs;
            now.systemMs = process.times->systemMs;
        }
        auto [it, isNew] = processes_.try_emplace(process.pid, Tracked{group, now});
        Tracked& tracked = it->second;
        if (!isNew && tracked.group == group && !process.times) {
            // Times not read this time: the last ones still hold.
            now.userMs = std::max(now.userMs, tracked.last.userMs);
            now.systemMs = std::max(now.systemMs, tracked.last.systemMs);
        }
        if (!isNew && (tracked.group != group || AnyBelow(now, tracked.last))) {
            // Another process under the same pid (exec'd into another name, or the pid reused).
            Retire(tracked);
            tracked = Tracked{group, now};
        }
        tracked.last = now;
        GroupRow& row = rows[group];
        row.group = std::move(group);
        ++row.processes;
        row.workingSetBytes += process.memory->workingSetBytes;
        row.pagefileBytes += process.memory->pagefileBytes;
        if (MapsADeletedFile(process))
            ++row.deletedModuleProcesses;
    }
    // Every tracked process counts in its group, those unread this time with their last counts.
    for (const auto& [pid, tracked] : processes_) {
        GroupRow& row = rows[tracked.group];
        row.group = tracked.group;
        row.counters += tracked.last;
        groups_[tracked.group].lastSeen = scrapes_;
    }
    ForgetIdleGroups(rows);
    for (const auto& [name, group] : groups_) {
        GroupRow& row = rows[name];
        row.group = name;
        row.counters += group.ended;
    }
    std::vector<GroupRow> out;
    out.reserve(rows.size());
    for (auto& [name, row] : rows)
        out.push_back(std::move(row));
    return out;
}

void GroupLedger::ForgetIdleGroups(const std::map<std::string, GroupRow>& live) {
    std::vector<std::pair<std::uint64_t, std::string>> idle;
    for (const auto& [name, group] : groups_) {
        if (live.count(name) == 0)
            idle.emplace_back(group.lastSeen, name);
    }
    if (idle.size() <= kMaxIdleGroups)
        return;
    std::sort(idle.begin(), idle.end());
    for (std::size_t i = 0; i < idle.size() - kMaxIdleGroups; ++i)
        groups_.erase(idle[i].second);
}

std::vector<MetricFamily> GroupFamilies(const std::vector<GroupRow>& groups, bool modules) {
    MetricFamily processes = Family("corvane_group_processes", MetricType::Gauge, "",
                                    "Processes of the group (those of this name) read in this "
                                    "scrape.");
    MetricFamily workingSet =
        Family("corvane_group_working_set_bytes", MetricType::Gauge, "bytes",
               "Working set of the group's processes together: their resident memory (VmRSS).");
    MetricFamily pagefile = Family("corvane_group_pagefile_bytes", MetricType::Gauge, "bytes",
                                   "Page-file usage of the group's processes together: their "
                                   "private anonymous memory, resident and swapped.");
    MetricFamily cpu = Family(
        "corvane_group_cpu_seconds", MetricType::Counter, "seconds",
        "CPU time that the group's processes have used, in user and in system mode, those that "
        "ended while the exporter ran included.");
    MetricFamily faults = Family("corvane_group_page_faults", MetricType::Counter, "",
                                 "Page faults of the group's processes, minor and major "
                                 "together, those that ended while the exporter ran included.");
    MetricFamily deleted =
        Family("corvane_group_deleted_module_processes", MetricType::Gauge, "",
               "Processes of the group that map a module whose file was removed after it was "
               "mapped (an upgraded library or executable): they need a restart.");
    for (const GroupRow& row : groups) {
        const std::vector<Label> labels = GroupLabel(row);
        processes.samples.push_back(Sample{labels, row.processes});
        workingSet.samples.push_back(Sample{labels, row.workingSetBytes});
        pagefile.samples.push_back(Sample{labels, row.pagefileBytes});
        for (auto [mode, ms] :
             {std::pair{"user", row.counters.userMs}, std::pair{"system", row.counters.systemMs}}) {
            std::vector<Label> withMode = labels;
            withMode.push_back({"mode", mode});
            cpu.samples.push_back(Sample{std::move(withMode), Seconds(ms)});
        }
        faults.samples.push_back(Sample{labels, row.counters.pageFaults});
        deleted.samples.push_back(Sample{labels, row.deletedModuleProcesses});
    }
    std::vector<MetricFamily> families;
    families.push_back(std::move(processes));
    families.push_back(std::move(workingSet));
    families.push_back(std::move(pagefile));
    families.push_back(std::move(cpu));
    families.push_back(std::move(faults));
    if (modules)
        families.push_back(std::move(deleted));
    return families;
}

}  // namespace corvane::exporter
