// Every family of one scrape, as corvane-exporter serves them and corvane metrics writes them:
// the build's version, the processes grouped by name (the default) or one series a process,
// and the scrape's own duration and errors.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "exposition.h"
#include "groups.h"
#include "metrics.h"

namespace corvane::exporter {

enum class GroupBy { Name, Pid };

// "name" or "pid".
std::optional<GroupBy> ParseGroupBy(std::string_view text);

// Corvane's version, as corvane_build_info gives it.
const char* Version();

// Grouped through `ledger`, which keeps the groups' counters from one scrape to the next.
std::vector<MetricFamily> AllFamilies(const ScrapeResult& scrape, GroupBy groupBy,
                                      GroupLedger& ledger);

}  // namespace corvane::exporter
