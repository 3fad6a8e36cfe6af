#include "families.h"

#include <iterator>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0.0"
#endif

namespace corvane::exporter {

std::optional<GroupBy> ParseGroupBy(std::string_view text) {
    if (text == "name")
        return GroupBy::Name;
    if (text == "pid")
        return GroupBy::Pid;
    return std::nullopt;
}

const char* Version() {
    return CORVANE_VERSION;
}

std::vector<MetricFamily> AllFamilies(const ScrapeResult& scrape, GroupBy groupBy,
                                      GroupLedger& ledger) {
    std::vector<MetricFamily> families = groupBy == GroupBy::Name
                                             ? GroupFamilies(ledger.Add(scrape), scrape.modules)
                                             : ProcessFamilies(scrape);
    families.push_back(BuildInfoFamily(Version()));
    std::vector<MetricFamily> own = ScrapeFamilies(scrape);
    families.insert(families.end(), std::make_move_iterator(own.begin()),
                    std::make_move_iterator(own.end()));
    return families;
}

}  // namespace corvane::exporter
