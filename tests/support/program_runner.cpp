#include "program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "read_file.h"
#include "temp_folder.h"

extern char** environ;

namespace corvane::testing {

namespace {

// The inherited environment with `env` laid over it, as NAME=value entries.
std::vector<std::string> Environment(const std::map<std::string, std::string>& env) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!env.count(entry.substr(0, entry.find('='))))
            entries.push_back(entry);
    }
    for (const auto& [name, value] : env)
        entries.push_back(name + "=" + value);
    return entries;
}

// The pointers that exec takes, into `words`, which must outlive them.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& w : words)
        pointers.push_back(w.data());
    pointers.push_back(nullptr);
    return pointers;
}

struct Files {
    std::string out;
    std::string err;
};

// Started with posix_spawn, which reports a program that cannot be run as a failure to start.
pid_t Spawn(const std::string& program, char* const* argv, char* const* envp, const Files& files,
            const RunOptions& options) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, files.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (options.errorIntoOutput)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, files.err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    pid_t child = -1;
    const int rc = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? child : -1;
}

// Started with fork, so that the child sets the limit for itself before exec; a program that
// cannot be run under the limit exits with 127, as from a shell.
pid_t ForkWithLimit(const std::string& program, char* const* argv, char* const* envp,
                    const Files& files, const RunOptions& options) {
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(files.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = options.errorIntoOutput
                        ? out
                        : open(files.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const rlimit value{options.limit.value, options.limit.value};
    const char* folder = options.workingFolder.empty() ? nullptr : options.workingFolder.c_str();
    const pid_t child = (in < 0 || out < 0 || err < 0) ? -1 : fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        close_range(3, ~0u, 0);
        if ((folder && chdir(folder) != 0) || setrlimit(options.limit.resource, &value) != 0)
            _exit(126);
        execve(program.c_str(), argv, envp);
        _exit(127);
    }
    for (const int fd : {in, out, err != out ? err : -1})
        if (fd >= 0)
            close(fd);
    return child;
}

// Waits for the child to end, or until the deadline when there is one.
void Wait(pid_t child, std::chrono::milliseconds deadline, ProgramResult& result) {
    int status = 0;
    if (deadline.count() == 0) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                result.hung = true;
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
        result.exitCode = 128 + result.signal;
    }
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options) {
    std::optional<TempFolder> own;
    if (options.scratch.empty())
        own.emplace();
    const std::string& scratch = own ? own->path() : options.scratch;
    const Files files{scratch + "/stdout", scratch + "/stderr"};

    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> environment = Environment(options.env);
    const std::vector<char*> argv = Pointers(words);
    const std::vector<char*> envp = Pointers(environment);

    const pid_t child = options.limit.resource >= 0
                            ? ForkWithLimit(program, argv.data(), envp.data(), files, options)
                            : Spawn(program, argv.data(), envp.data(), files, options);
    ProgramResult result;
    if (child < 0)
        return result;
    result.started = true;
    Wait(child, options.deadline, result);
    result.out = ReadFile(files.out);
    if (!options.errorIntoOutput)
        result.err = ReadFile(files.err);
    return result;
}

}  // namespace corvane::testing
