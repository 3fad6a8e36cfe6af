#include "process_look.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include <posix/unique_fd.h>

namespace corvane::client {

namespace {

// The Tgid field of a status text: the process that the task belongs to.
long ThreadGroup(int dir) {
    posix::UniqueFd file(openat(dir, "status", O_RDONLY | O_CLOEXEC));
    if (!file)
        return -1;
    char buffer[4096];
    const ssize_t n = read(file.get(), buffer, sizeof buffer);
    if (n <= 0)
        return -1;
    const std::string_view text(buffer, static_cast<std::size_t>(n));
    const std::size_t at = text.find("\nTgid:");
    if (at == std::string_view::npos)
        return -1;
    std::size_t digits = text.find_first_not_of(" \t", at + 6);
    if (digits == std::string_view::npos)
        return -1;
    long tgid = -1;
    std::from_chars(text.data() + digits, text.data() + text.size(), tgid);
    return tgid;
}

// What /proc shows of the id, in the detail that the message needs.
struct Look {
    enum class Kind {
        Missing,     // no such entry
        Unreadable,  // its directory cannot be opened
        Thread,      // a task of process `tgid`
        Refused,     // its memory map is refused to this user
        Ended,       // it went away while it was looked at
        Unexplained,
    } kind;
    long tgid = -1;
};

Look LookAt(LONG pid, const std::string& procRoot) {
    if (pid <= 0)
        return {Look::Kind::Missing};
    const std::string path = procRoot + "/" + std::to_string(pid);
    posix::UniqueFd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return {errno == ENOENT || errno == ESRCH ? Look::Kind::Missing : Look::Kind::Unreadable};
    const long tgid = ThreadGroup(dir.get());
    if (tgid > 0 && tgid != pid)
        return {Look::Kind::Thread, tgid};
    posix::UniqueFd maps(openat(dir.get(), "maps", O_RDONLY | O_CLOEXEC));
    if (!maps && (errno == EACCES || errno == EPERM))
        return {Look::Kind::Refused};
    if (!maps && (errno == ENOENT || errno == ESRCH))
        return {Look::Kind::Ended};
    return {Look::Kind::Unexplained};
}

// The message for what the look found.
std::string Words(const Look& look, LONG pid, const std::string& procRoot) {
    const std::string process = "process " + std::to_string(pid);
    switch (look.kind) {
        case Look::Kind::Missing:
            return process + " does not exist";
        case Look::Kind::Unreadable:
            return process + " cannot be opened: " + procRoot + "/" + std::to_string(pid) +
                   " cannot be read";
        case Look::Kind::Thread:
            return std::to_string(pid) + " is a thread of process " + std::to_string(look.tgid) +
                   ", not a process";
        case Look::Kind::Refused:
            return process +
                   " exists but this user may not read it (its memory map is refused; "
                   "another user's process needs privilege)";
        case Look::Kind::Ended:
            return process + " does not exist (it has ended)";
        case Look::Kind::Unexplained:
            break;
    }
    return process + " could not be opened (it may have ended meanwhile)";
}

}  // namespace

std::string WhyNotOpened(LONG pid, const std::string& procRoot) {
    return Words(LookAt(pid, procRoot), pid, procRoot);
}

ProcessLook LookOfProcess(LONG pid, const std::string& procRoot) {
    switch (LookAt(pid, procRoot).kind) {
        case Look::Kind::Missing:
        case Look::Kind::Ended:
            return ProcessLook::Gone;
        case Look::Kind::Refused:
            return ProcessLook::Refused;
        case Look::Kind::Unreadable:
        case Look::Kind::Thread:
        case Look::Kind::Unexplained:
            break;
    }
    return ProcessLook::Other;
}

NotOpened ExplainNotOpened(LONG pid, const std::string& procRoot) {
    const Look look = LookAt(pid, procRoot);
    NotOpened::Kind kind = NotOpened::Kind::Unexplained;
    switch (look.kind) {
        case Look::Kind::Missing:
        case Look::Kind::Ended:
        case Look::Kind::Thread:  // no process has that id
            kind = NotOpened::Kind::Missing;
            break;
        case Look::Kind::Refused:
            kind = NotOpened::Kind::Refused;
            break;
        case Look::Kind::Unreadable:  // a refusal, or no descriptor left: not told apart
        case Look::Kind::Unexplained:
            break;
    }
    return {kind, Words(look, pid, procRoot)};
}

}  // namespace corvane::client
