// How the programs regsvr, corvane and Test end when memory runs out: one line on standard
// error, "<program>: out of memory", and exit status 1; never an abort, also before main.
//
// Include it in the one file that holds main (it is for programs, not libraries). It installs a
// terminate handler before anything of the program runs, even before the static objects of the
// shared libraries are built, through the program's pre-initialisation array: under a small
// address-space limit those objects may already fail to allocate, and the runtime then calls
// std::terminate, which would abort. main catches std::bad_alloc itself and calls
// ExitOutOfMemory.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace automation::tools {

inline constexpr int kOutOfMemoryStatus = 1;

// Writes text to standard error with write(2): no allocation and no stdio buffer, both of
// which may be what failed.
inline void WriteError(const char* text) noexcept {
    for (std::size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

// "<program>: <what>[: <detail>]" and a newline.
inline void WriteErrorLine(const char* what, const char* detail = nullptr) noexcept {
    WriteError(program_invocation_short_name);
    WriteError(": ");
    WriteError(what);
    if (detail) {
        WriteError(": ");
        WriteError(detail);
    }
    WriteError("\n");
}

[[noreturn]] inline void ExitOutOfMemory() noexcept {
    WriteErrorLine("out of memory");
    ::_exit(kOutOfMemoryStatus);
}

// The terminate handler. With no exception in flight, the likeliest cause is that one could not
// be allocated: a small allocation that fails now confirms it.
[[noreturn]] inline void OnTerminate() noexcept {
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        void* probe = std::malloc(1024);
        if (probe == nullptr)
            ExitOutOfMemory();
        std::free(probe);
        WriteErrorLine("internal error", "terminated");
        ::_exit(kOutOfMemoryStatus);
    }
    try {
        std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
        ExitOutOfMemory();
    } catch (const std::exception& e) {
        WriteErrorLine("internal error", e.what());
    } catch (...) {
        WriteErrorLine("internal error", "an unknown exception");
    }
    ::_exit(kOutOfMemoryStatus);
}

namespace detail {

inline void InstallTerminateHandler(int, char**, char**) {
    std::set_terminate(&OnTerminate);
}

// Run by the dynamic loader before any constructor of the program or of its libraries. Not
// const: the array is a writable section.
[[gnu::used, gnu::section(".preinit_array")]] static void (*gInstallTerminateHandler)(
    int, char**, char**) = &InstallTerminateHandler;

}  // namespace detail

}  // namespace automation::tools
