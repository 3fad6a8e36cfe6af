// The processes of each scrape summed by name (--group-by name, the default): a bounded set of
// series however many processes come and go. A group's counters never go down while its
// ledger lives: a process that ends leaves its last counts in its group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "exposition.h"
#include "metrics.h"

namespace corvane::exporter {

// What only adds up: CPU time in whole milliseconds, page faults.
struct GroupCounters {
    std::int64_t userMs = 0;
    std::int64_t systemMs = 0;
    std::int64_t pageFaults = 0;
};

struct GroupRow {
    std::string group;  // the process name, as a label value
    std::int64_t processes = 0;
    std::int64_t workingSetBytes = 0;
    std::int64_t pagefileBytes = 0;
    GroupCounters counters;
    std::int64_t deletedModuleProcesses = 0;  // processes that map a deleted file
};

// Groups with no process that are kept, beyond which those idle longest are forgotten (their
// series then restart from 0, which Prometheus reads as a counter reset), so that processes of
// ever new names cannot grow the exporter without bound.
inline constexpr std::size_t kMaxIdleGroups = 1024;

class GroupLedger {
  public:
    // Takes one scrape and answers every group known, ordered by name. A process is known by
    // its pid while its name holds and its counts do not go down; otherwise it is taken for a
    // new process, and the old one's last counts stay in its group. A process of an earlier
    // scrape that is neither read nor among `scrape.unread` has ended.
    std::vector<GroupRow> Add(const ScrapeResult& scrape);

  private:
    struct Tracked {
        std::string group;
        GroupCounters last;
    };
    struct Group {
        GroupCounters ended;  // the last counts of its processes that ended
        std::uint64_t lastSeen = 0;
    };
    void Retire(const Tracked& process);
    void ForgetIdleGroups(const std::map<std::string, GroupRow>& live);

    std::unordered_map<std::int64_t, Tracked> processes_;  // by pid
    std::map<std::string, Group> groups_;
    std::uint64_t scrapes_ = 0;
};

// The grouped families, in this order: processes, working set, page file, CPU seconds (mode
// user and system), page faults, and with modules the processes that map a deleted file.
// Every sample is labelled group.
std::vector<MetricFamily> GroupFamilies(const std::vector<GroupRow>& groups, bool modules);

}  // namespace corvane::exporter
