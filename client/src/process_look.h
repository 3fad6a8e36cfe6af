// What a process that the library could not open looks like from /proc: gone, a thread, or
// there but refused. Said after the fact (the process may change meanwhile), so it words the
// message only; the library's answer decides that the process could not be opened.
#pragma once

#include <string>

#include <automation/types.h>

namespace corvane::client {

// "process 999999 does not exist", "4242 is a thread of process 4240, not a process", "process
// 1 exists but may not be read by this user (its memory map is refused)", ... `procRoot` is
// "/proc" but for tests.
std::string WhyNotOpened(LONG pid, const std::string& procRoot = "/proc");

// The same look as a kind, for counting: gone (no such process, or it ended), refused (its
// memory map may not be read by this user), or anything else (a thread id, a failure the look
// does not explain).
enum class ProcessLook { Gone, Refused, Other };
ProcessLook LookOfProcess(LONG pid, const std::string& procRoot = "/proc");

// Both from one look, so that they agree: whether the id names no process (there is none, it
// has ended, or it is a thread's), a process this user may not read (its memory map is
// refused), or neither that the look can tell; and the message of WhyNotOpened.
struct NotOpened {
    enum class Kind { Missing, Refused, Unexplained } kind;
    std::string why;
};
NotOpened ExplainNotOpened(LONG pid, const std::string& procRoot = "/proc");

}  // namespace corvane::client
