#include "signals.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace corvane::exporter {

StopSignals::StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGINT);
    sigprocmask(SIG_BLOCK, &set_, &previous_);
    fd_.reset(signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK));
}

StopSignals::~StopSignals() {
    while (Take() != 0) {
    }
    fd_.reset();
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

int StopSignals::Take() const {
    signalfd_siginfo info{};
    if (read(fd_.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return 0;
    return static_cast<int>(info.ssi_signo);
}

bool StopSignals::Pending() const {
    pollfd ready{fd_.get(), POLLIN, 0};
    return poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN);
}

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

}  // namespace corvane::exporter
