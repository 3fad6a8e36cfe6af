// Before a module is handed to the dynamic loader: is it a whole 64-bit ELF file? Reads the file
// and asks the ELF reader (elf::LoadProblem), which says why not. Header-only; its user links
// Elf::reader.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "elf/elf_file.h"

namespace automation::activation {

// Empty when the file can be given to dlopen (which may still refuse it); otherwise the
// reason, for a message.
inline std::string ElfModuleProblem(int fd) {
    // Real modules are a few megabytes; one past this is not examined.
    constexpr std::uint64_t kMaxModuleBytes = std::uint64_t{1} << 30;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 0)
        return "it cannot be examined";
    if (static_cast<std::uint64_t>(st.st_size) > kMaxModuleBytes)
        return "it is larger than " + std::to_string(kMaxModuleBytes >> 20) + " MiB";
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return "it cannot be read";
        if (n == 0)
            break;  // shorter than it said: the reader sees what is there
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return elf::LoadProblem(bytes);
}

}  // namespace automation::activation
