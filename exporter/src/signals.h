// SIGTERM and SIGINT, blocked and read from a descriptor, so that they end the server between
// its steps (or while it waits) and never in the middle of a library call.
#pragma once

#include <signal.h>

#include <posix/unique_fd.h>

namespace corvane::exporter {

class StopSignals {
  public:
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // Unblocks them again, after taking any that came meanwhile, so that a second signal does
    // not end the process after a clean stop.
    ~StopSignals();

    // The descriptor that becomes readable when one arrives; -1 when it could not be made.
    int get() const { return fd_.get(); }
    // The signal that arrived, or 0.
    int Take() const;
    // Whether one has arrived (and is not taken yet): a long step asks between its parts.
    bool Pending() const;

  private:
    sigset_t set_{};
    sigset_t previous_{};
    posix::UniqueFd fd_;
};

// "SIGTERM", "SIGINT", or "a signal".
const char* SignalName(int signal);

}  // namespace corvane::exporter
