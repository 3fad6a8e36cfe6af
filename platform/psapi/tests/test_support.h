// Helpers shared by the process-status tests: descriptor counts, a child process, and the
// entries bound from a module folder as the library binds them.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "psapi/psapi.h"

namespace psapi_test {

// The descriptors this process has open.
inline int OpenFdCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n - 1;  // the iterator's own
}

// The test child (helpers/test_child.cpp), or a copy of it at `image`, driven through pipes;
// killed and reaped at the end.
class Child {
  public:
    explicit Child(const std::string& image = PSAPI_TEST_CHILD) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid_ = ::fork();
        if (pid_ < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execl(image.c_str(), image.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = ::fdopen(in[1], "w");
        from_ = ::fdopen(out[0], "r");
        // Wait until the child runs its own image, not the fork of ours.
        if (Send("burn 0") != "ok") {
            throw std::runtime_error("the test child does not answer");
        }
    }
    ~Child() {
        if (to_) {
            std::fclose(to_);
        }
        if (from_) {
            std::fclose(from_);
        }
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // Sends one command and returns the child's answer line ("ok", "error ...").
    std::string Send(const std::string& command) {
        std::fprintf(to_, "%s\n", command.c_str());
        std::fflush(to_);
        char line[4096];
        if (std::fgets(line, sizeof line, from_) == nullptr) {
            return "no answer";
        }
        std::string answer(line);
        while (!answer.empty() && answer.back() == '\n') {
            answer.pop_back();
        }
        return answer;
    }

    // Ends the child and leaves it a zombie (not reaped).
    void EndWithoutReaping() {
        ::kill(pid_, SIGKILL);
        siginfo_t info;
        ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    }
    // Ends and reaps the child: its pid no longer names a process.
    void EndAndReap() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
};

// Every entry of psapi.so and kernel32.so in one folder, bound by name at run time.
struct Entries {
    explicit Entries(const std::string& folder) {
        kernel32 = ::dlopen((folder + "/kernel32.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        psapi = ::dlopen((folder + "/psapi.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (kernel32 == nullptr || psapi == nullptr) {
            throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
        }
        Bind(kernel32, "OpenProcess", OpenProcess);
        Bind(kernel32, "CloseHandle", CloseHandle);
        Bind(kernel32, "GetProcessTimes", GetProcessTimes);
        Bind(kernel32, "FileTimeToSystemTime", FileTimeToSystemTime);
        Bind(kernel32, "GetLastError", GetLastError);
        Bind(kernel32, "SetLastError", SetLastError);
        Bind(psapi, "EnumProcesses", EnumProcesses);
        Bind(psapi, "EnumProcessModules", EnumProcessModules);
        Bind(psapi, "EnumDeviceDrivers", EnumDeviceDrivers);
        Bind(psapi, "GetModuleBaseNameA", GetModuleBaseNameA);
        Bind(psapi, "GetModuleFileNameExA", GetModuleFileNameExA);
        Bind(psapi, "GetDeviceDriverBaseNameA", GetDeviceDriverBaseNameA);
        Bind(psapi, "GetDeviceDriverFileNameA", GetDeviceDriverFileNameA);
        Bind(psapi, "GetModuleInformation", GetModuleInformation);
        Bind(psapi, "GetProcessMemoryInfo", GetProcessMemoryInfo);
    }
    ~Entries() {
        ::dlclose(psapi);
        ::dlclose(kernel32);
    }
    Entries(const Entries&) = delete;
    Entries& operator=(const Entries&) = delete;

    template <typename F>
    void Bind(void* module, const char* name, F& out) {
        out = reinterpret_cast<F>(::dlsym(module, name));
        if (out == nullptr) {
            throw std::runtime_error(std::string("dlsym: ") + name);
        }
    }

    void* kernel32 = nullptr;
    void* psapi = nullptr;
    PFN_OpenProcess OpenProcess = nullptr;
    PFN_CloseHandle CloseHandle = nullptr;
    PFN_GetProcessTimes GetProcessTimes = nullptr;
    PFN_FileTimeToSystemTime FileTimeToSystemTime = nullptr;
    PFN_GetLastError GetLastError = nullptr;
    PFN_SetLastError SetLastError = nullptr;
    PFN_EnumProcesses EnumProcesses = nullptr;
    PFN_EnumProcessModules EnumProcessModules = nullptr;
    PFN_EnumDeviceDrivers EnumDeviceDrivers = nullptr;
    PFN_GetModuleBaseNameA GetModuleBaseNameA = nullptr;
    PFN_GetModuleFileNameExA GetModuleFileNameExA = nullptr;
    PFN_GetDeviceDriverBaseNameA GetDeviceDriverBaseNameA = nullptr;
    PFN_GetDeviceDriverFileNameA GetDeviceDriverFileNameA = nullptr;
    PFN_GetModuleInformation GetModuleInformation = nullptr;
    PFN_GetProcessMemoryInfo GetProcessMemoryInfo = nullptr;
};

}  // namespace psapi_test
