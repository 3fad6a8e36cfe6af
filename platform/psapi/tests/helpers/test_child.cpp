// A child process for the live tests, driven by one command a line on stdin; it answers each
// with one line on stdout:
//   load PATH   dlopen PATH                       -> "ok" or "error <text>"
//   touch MIB   allocate and write MIB mebibytes   -> "ok"
//   burn MS     spin on the CPU for MS milliseconds of CPU time -> "ok"
//   map-low PATH  map PATH whole, readable and executable, below the executable -> "ok"
//   exit        ends with status 0
// Started as `psapi_test_child --reexec`, it runs its own image again, at once, for ever: a
// process that execs while it is being read.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

double CpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

// Maps a file as an image mapped by hand, at an address below where executables are placed.
bool MapLow(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        return false;
    }
    void* const below = reinterpret_cast<void*>(std::uintptr_t{0x10000000});
    void* at = mmap(below, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_EXEC,
                    MAP_PRIVATE | MAP_FIXED_NOREPLACE, fd, 0);
    close(fd);
    return at == below;
}

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--reexec") == 0) {
        execv("/proc/self/exe", argv);
        return 1;
    }
    std::vector<std::vector<char>> touched;
    std::string line;
    volatile unsigned long sink = 0;
    while (std::getline(std::cin, line)) {
        const std::size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        if (command == "load") {
            if (dlopen(argument.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
                std::cout << "error " << dlerror() << std::endl;
                continue;
            }
        } else if (command == "touch") {
            const std::size_t bytes = std::strtoull(argument.c_str(), nullptr, 10) << 20;
            touched.emplace_back(bytes);
            std::memset(touched.back().data(), 0x5a, bytes);
        } else if (command == "burn") {
            const double until = CpuSeconds() + std::atof(argument.c_str()) / 1000.0;
            while (CpuSeconds() < until) {
                for (int i = 0; i < 10000; ++i) {
                    sink = sink + static_cast<unsigned long>(i);
                }
            }
        } else if (command == "map-low") {
            if (!MapLow(argument)) {
                std::cout << "error " << std::strerror(errno) << std::endl;
                continue;
            }
        } else if (command == "exit") {
            return 0;
        } else {
            std::cout << "error unknown command" << std::endl;
            continue;
        }
        std::cout << "ok" << std::endl;
    }
    return 0;
}
