// The apartment of an object: the thread that created it. An object keeps an Apartment member
// and, at the start of each of its interface methods (IUnknown's excepted), refuses a caller of
// another thread with RPC_E_WRONG_THREAD. Header-only and written with the standard library
// alone, so a server that uses it builds unchanged against the platform's own headers.
#pragma once

#include <atomic>
#include <cstdint>

namespace automation {

class Apartment {
  public:
    // The apartment of the calling thread.
    Apartment() noexcept : thread_(ThisThread()) {}

    // True when the calling thread is the one that made this apartment.
    bool IsCurrent() const noexcept { return thread_ == ThisThread(); }

  private:
    // A number of the calling thread, never given to another thread of the process, even after
    // this one has ended (a thread id may be reused: a new thread must not pass as the old one).
    static std::uint64_t ThisThread() noexcept {
        static std::atomic<std::uint64_t> next{1};
        thread_local const std::uint64_t self = next.fetch_add(1, std::memory_order_relaxed);
        return self;
    }

    std::uint64_t thread_;
};

}  // namespace automation
