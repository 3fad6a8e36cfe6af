#include "waiting_connections.h"

#include <algorithm>

namespace corvane::exporter {

WaitingConnections::WaitingConnections(std::chrono::milliseconds readTimeout,
                                       std::size_t maxWaiting, std::chrono::milliseconds drain)
    : readTimeout_(readTimeout), maxWaiting_(maxWaiting), drain_(drain) {}

WaitingConnections::Action WaitingConnections::Refuse(Entry& entry, int status,
                                                      Clock::time_point now) {
    entry.refused = true;
    entry.deadline = now + drain_;
    return Action{entry.fd, status};
}

std::vector<WaitingConnections::Action> WaitingConnections::Accepted(const void* id, int fd,
                                                                     Clock::time_point now) {
    std::vector<Action> actions;
    const auto waiting = [](const Entry& e) { return !e.refused; };
    if (static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), waiting)) >=
        maxWaiting_) {
        auto oldest = std::find_if(entries_.begin(), entries_.end(), waiting);
        if (oldest != entries_.end())
            actions.push_back(Refuse(*oldest, 503, now));
    }
    entries_.push_back(Entry{id, fd, now + readTimeout_});
    return actions;
}

void WaitingConnections::Requested(const void* id) {
    std::erase_if(entries_, [&](const Entry& e) { return e.id == id && !e.refused; });
}

void WaitingConnections::Closed(const void* id) {
    std::erase_if(entries_, [&](const Entry& e) { return e.id == id; });
}

bool WaitingConnections::Refused(const void* id) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.id == id && e.refused; });
}

std::vector<WaitingConnections::Action> WaitingConnections::Due(Clock::time_point now) {
    std::vector<Action> actions;
    for (Entry& entry : entries_) {
        if (now < entry.deadline)
            continue;
        if (entry.refused) {
            actions.push_back(Action{entry.fd, 0});
            entry.deadline = Clock::time_point::max();  // the library closes it next
        } else {
            actions.push_back(Refuse(entry, 408, now));
        }
    }
    return actions;
}

std::optional<WaitingConnections::Clock::time_point> WaitingConnections::NextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const Entry& entry : entries_) {
        if (entry.deadline != Clock::time_point::max() && (!next || entry.deadline < *next))
            next = entry.deadline;
    }
    return next;
}

}  // namespace corvane::exporter
