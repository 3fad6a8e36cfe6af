// The connections that have not yet sent their first request, which the HTTP library would
// otherwise keep for as long as they trickle bytes: each must send its request whole within the
// read timeout of its accept (408 otherwise), and when too many wait at once the oldest makes
// room (503), so that idle or slow connections cannot keep a real scrape from being read. A
// refused connection is shut for writing at once and for reading a moment later (what the
// client still sends is read and dropped meanwhile, so that the kernel does not reset the
// connection before the answer is read); the library then sees its end and closes it. No
// sockets here: the server carries out what this says.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace corvane::exporter {

class WaitingConnections {
  public:
    using Clock = std::chrono::steady_clock;

    WaitingConnections(std::chrono::milliseconds readTimeout, std::size_t maxWaiting,
                       std::chrono::milliseconds drain = std::chrono::milliseconds(500));

    // What to do to a connection's socket: answer `status` (408 or 503) and shut it for
    // writing, or (status 0) shut it for reading, its drain being over.
    struct Action {
        int fd = -1;
        int status = 0;
        bool operator==(const Action&) const = default;
    };

    // A connection accepted now (`id` names it until Closed); the oldest waiting one is
    // refused when more than maxWaiting would wait.
    std::vector<Action> Accepted(const void* id, int fd, Clock::time_point now);
    // Its first request came whole in time: no longer watched.
    void Requested(const void* id);
    void Closed(const void* id);
    // Whether it was refused (a request it still completes gets no answer).
    bool Refused(const void* id) const;
    // The connections whose deadline has passed by `now`.
    std::vector<Action> Due(Clock::time_point now);
    // The next deadline, if any connection is watched.
    std::optional<Clock::time_point> NextDeadline() const;

  private:
    struct Entry {
        const void* id;
        int fd;
        Clock::time_point deadline;
        bool refused = false;
    };
    Action Refuse(Entry& entry, int status, Clock::time_point now);

    std::chrono::milliseconds readTimeout_;
    std::size_t maxWaiting_;
    std::chrono::milliseconds drain_;
    std::vector<Entry> entries_;  // in the order of their accept
};

}  // namespace corvane::exporter
