// The fake's tables and performance objects alive in this module. Class factories are not
// counted: the runtime may keep one.
#pragma once

#include <atomic>

namespace corvane::testing {

inline std::atomic<long>& FakeLiveObjects() {
    static std::atomic<long> count{0};
    return count;
}

}  // namespace corvane::testing
