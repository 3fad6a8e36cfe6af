// Runs a program to its end and collects its exit status and output.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace corvane::testing {

// A resource limit of the run, as a shell's `ulimit` sets it (RLIMIT_NOFILE a count of
// descriptors, RLIMIT_AS and RLIMIT_STACK bytes); resource -1 for none.
struct ResourceLimit {
    int resource = -1;
    rlim_t value = 0;
};

// Every member has an initializer, so that a caller names only what it sets
// ({.scratch = folder}) without a warning for the rest.
struct RunOptions {
    // Variables that replace or add to the environment this process passes on.
    std::map<std::string, std::string> env{};
    // The folder of the output files (stdout, stderr); a temporary one of the run's own when
    // empty.
    std::string scratch{};
    // The folder the program starts in; this process's own when empty.
    std::string workingFolder{};
    // With a limit the program starts with only its three standard descriptors, as a shell's
    // `ulimit` would leave it.
    ResourceLimit limit{};
    // Standard error goes to standard output, in the order written (ProgramResult::err stays
    // empty).
    bool errorIntoOutput = false;
    // A run still going after this long is ended (SIGKILL) and reported as hung; zero waits for
    // ever.
    std::chrono::milliseconds deadline{0};
};

struct ProgramResult {
    bool started = false;
    bool hung = false;
    int exitCode = -1;  // the exit status, or 128 + the signal that ended it
    int signal = 0;     // the signal that ended it, or 0
    std::string out;
    std::string err;
};

// Runs `program` (a path, not searched for) with `args` as argv[1] on and standard input from
// /dev/null.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options = {});

}  // namespace corvane::testing
