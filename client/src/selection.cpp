#include "selection.h"

#include <fnmatch.h>

#include <algorithm>

namespace corvane::client {

namespace {

bool PidListed(const Cell& cell, const std::vector<LONG>& pids) {
    const auto* pid = std::get_if<std::int64_t>(&cell.value);
    return pid && std::find(pids.begin(), pids.end(), *pid) != pids.end();
}

bool NameMatches(const Cell& cell, const std::vector<std::string>& patterns) {
    const auto* name = std::get_if<std::string>(&cell.value);
    if (!name)
        return false;
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        return fnmatch(pattern.c_str(), name->c_str(), 0) == 0;
    });
}

}  // namespace

void ApplySelection(Records& records, const Selection& selection) {
    const std::optional<std::size_t> pid = records.IndexOf("pid");
    const std::optional<std::size_t> name = records.IndexOf("name");
    const bool byPid = !selection.pids.empty() && pid;
    const bool byName = !selection.names.empty() && name;
    if (byPid || byName) {
        KeepRows(records, [&](const Records& r, std::size_t row) {
            return (!byPid || PidListed(r.At(row, *pid), selection.pids)) &&
                   (!byName || NameMatches(r.At(row, *name), selection.names));
        });
    }
    if (!selection.order.empty())
        SortRows(records, selection.order);
    if (!selection.keys.empty())
        SelectFields(records, selection.keys);
}

}  // namespace corvane::client
