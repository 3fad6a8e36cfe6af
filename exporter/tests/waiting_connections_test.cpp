// The watch on connections that have not sent their first request: 408 after the read timeout,
// the oldest refused (503) when too many wait, each refusal shut for reading after its drain.
#include <gtest/gtest.h>

#include "waiting_connections.h"

namespace corvane::exporter {

void PrintTo(const WaitingConnections::Action& a, std::ostream* out) {
    *out << "{fd " << a.fd << ", status " << a.status << "}";
}

namespace {

using namespace std::chrono_literals;
using Action = WaitingConnections::Action;
using Clock = WaitingConnections::Clock;

// Connections are named by addresses in this array.
char ids[8];

TEST(WaitingConnections, ASlowRequestIsRefusedAfterTheReadTimeout) {
    WaitingConnections waiting(1000ms, 4, 500ms);
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(waiting.Accepted(&ids[0], 10, start).empty());
    EXPECT_TRUE(waiting.Accepted(&ids[1], 11, start + 100ms).empty());
    waiting.Requested(&ids[1]);  // in time: no longer watched
    EXPECT_EQ(waiting.NextDeadline(), start + 1000ms);
    EXPECT_TRUE(waiting.Due(start + 999ms).empty());
    EXPECT_EQ(waiting.Due(start + 1000ms), (std::vector<Action>{{10, 408}}));
    EXPECT_TRUE(waiting.Refused(&ids[0]));
    EXPECT_FALSE(waiting.Refused(&ids[1]));
    waiting.Requested(&ids[0]);  // a request completed after its refusal gets no answer
    EXPECT_TRUE(waiting.Refused(&ids[0]));
    // Drained, then shut for reading, once.
    EXPECT_TRUE(waiting.Due(start + 1499ms).empty());
    EXPECT_EQ(waiting.Due(start + 1500ms), (std::vector<Action>{{10, 0}}));
    EXPECT_TRUE(waiting.Due(start + 9000ms).empty());
    EXPECT_FALSE(waiting.NextDeadline());
    waiting.Closed(&ids[0]);
    EXPECT_FALSE(waiting.Refused(&ids[0]));
}

TEST(WaitingConnections, TheOldestWaitingMakesRoom) {
    WaitingConnections waiting(10000ms, 3, 500ms);
    const Clock::time_point now = Clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(waiting.Accepted(&ids[i], 20 + i, now).empty()) << i;
    waiting.Requested(&ids[0]);  // answered ones do not count
    EXPECT_TRUE(waiting.Accepted(&ids[3], 23, now).empty());
    EXPECT_EQ(waiting.Accepted(&ids[4], 24, now), (std::vector<Action>{{21, 503}}));
    // A refused one no longer counts as waiting.
    EXPECT_EQ(waiting.Accepted(&ids[5], 25, now), (std::vector<Action>{{22, 503}}));
    waiting.Closed(&ids[3]);
    EXPECT_TRUE(waiting.Accepted(&ids[6], 26, now).empty());
}

}  // namespace
}  // namespace corvane::exporter
