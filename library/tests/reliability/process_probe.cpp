#include "process_probe.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <utility>

#include "read_file.h"

extern char** environ;

namespace corvane_reliability {

namespace {

using corvane::testing::ReadFile;

// The fields of /proc/PID/stat after the command name, which ends at the last ')'; fields[0]
// is field 3 (state).
std::vector<std::string> StatFieldsAfterName(pid_t pid) {
    const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = text.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    while (rest >> field)
        fields.push_back(field);
    return fields;
}

}  // namespace

int OpenDescriptorCount() {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(fds)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(fds);
    return count - 1;  // the descriptor of the listing itself
}

std::vector<std::string> OpenDescriptors() {
    std::vector<std::string> open;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return open;
    const std::string own = std::to_string(dirfd(fds));
    while (dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.' || entry->d_name == own)
            continue;
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        open.push_back(std::string(entry->d_name) + " -> " +
                       (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?"));
    }
    closedir(fds);
    return open;
}

long ResidentKilobytes() {
    std::istringstream status(ReadFile("/proc/self/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

bool IsMapped(const std::string& path) {
    std::istringstream maps(ReadFile("/proc/self/maps"));
    std::string line;
    while (std::getline(maps, line)) {
        if (line.size() >= path.size() &&
            line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    }
    return false;
}

std::vector<std::string> MappedFilesNamed(const std::string& part) {
    std::vector<std::string> files;
    std::istringstream maps(ReadFile("/proc/self/maps"));
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string file = line.substr(slash);
        if (file.find(part) != std::string::npos &&
            std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(file);
    }
    return files;
}

std::string ExecutableName(pid_t pid) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    const std::string path(target, static_cast<std::size_t>(n));
    return path.substr(path.rfind('/') + 1);
}

std::uint64_t StartTime(pid_t pid) {
    const std::vector<std::string> fields = StatFieldsAfterName(pid);
    constexpr std::size_t kStartTime = 22 - 3;  // (22) starttime, clock ticks after boot
    return fields.size() > kStartTime ? std::strtoull(fields[kStartTime].c_str(), nullptr, 10) : 0;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // posix_spawn returns once the child runs its program, so its pid names that program.
    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0)
        pid_ = child;
}

ChildProcess::~ChildProcess() {
    Kill();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

bool ChildProcess::WaitUntilEnded() {
    if (pid_ <= 0)
        return false;
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0;
}

bool ChildProcess::HasEnded() {
    if (pid_ <= 0)
        return true;
    siginfo_t info{};
    info.si_pid = 0;
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
           info.si_pid == pid_;
}

void ChildProcess::Reap() {
    if (pid_ > 0) {
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

void ChildProcess::Kill() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Reap();
    }
}

pid_t PidOfAnEndedProcess() {
    ChildProcess child("/bin/true", {});
    const pid_t pid = child.pid();
    child.Reap();
    return pid;
}

bool WaitUntilSleeping(pid_t pid) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        const std::vector<std::string> fields = StatFieldsAfterName(pid);
        if (!fields.empty() && fields[0] == "S")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace corvane_reliability
