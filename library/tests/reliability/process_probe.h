// What the reliability suites observe of the processes around them: this process's descriptors,
// resident memory and mapped files, other processes' executables, and child processes that the
// suites start, end and reap on purpose.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane_reliability {

// Open descriptors of this process (the entries of /proc/self/fd, less the one that lists them).
int OpenDescriptorCount();
// What each open descriptor refers to ("3 -> /proc/1234"), for the report of a leak.
std::vector<std::string> OpenDescriptors();

// VmRSS of this process in kilobytes, from /proc/self/status; -1 when it cannot be read.
long ResidentKilobytes();

// Whether /proc/self/maps lists a mapping of the file at `path`.
bool IsMapped(const std::string& path);
// The files mapped into this process whose names contain `part`, each once.
std::vector<std::string> MappedFilesNamed(const std::string& part);

// The file name of /proc/PID/exe, or empty when the link cannot be read (a process that ended,
// a kernel thread, another user's process).
std::string ExecutableName(pid_t pid);

// Field 22 of /proc/PID/stat: the start time in clock ticks after boot; 0 when it cannot be read.
// Together with the pid it names one process, even after the pid is reused.
std::uint64_t StartTime(pid_t pid);

// A child process of the suite: started with posix_spawn, ended with SIGKILL and reaped on
// destruction unless the suite reaped it before.
class ChildProcess {
  public:
    // Starts `program` with `arguments` (argv[1] on). pid() is -1 when it could not start.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;

    pid_t pid() const { return pid_; }
    // Blocks until the child has ended, leaving it a zombie: its pid stays its own.
    bool WaitUntilEnded();
    // Whether the child has ended (zombie), without reaping it or blocking.
    bool HasEnded();
    // Reaps the child (blocking until it ends); from then on its pid may name another process.
    void Reap();
    // Sends SIGKILL, then reaps.
    void Kill();
    bool reaped() const { return pid_ <= 0; }

  private:
    pid_t pid_ = -1;
};

// The pid of a child that has just ended and been reaped: it names no process of this suite.
pid_t PidOfAnEndedProcess();

// Polls /proc/PID/stat until the process sleeps, so that it has executed its program; gives up
// after about five seconds.
bool WaitUntilSleeping(pid_t pid);

}  // namespace corvane_reliability
