// Before a module is handed to the dynamic loader: is it a whole 64-bit ELF file? The loader maps
// each loadable segment from the file, and a segment that runs past the end of a truncated file
// faults (SIGBUS) at the first touch instead of failing the load. Header-only, so that regsvr,
// which sees only the runtime's exported API, can run the same check.
#pragma once

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace automation::activation {

// Empty when the file can be given to dlopen (which may still refuse it); otherwise the
// reason, for a message.
inline std::string ElfModuleProblem(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return "it cannot be examined";
    const auto size = static_cast<std::uint64_t>(st.st_size);
    Elf64_Ehdr eh;
    // What is no 64-bit shared object at all is left to the loader, which refuses it cleanly
    // in its own words; only a file it would map past its end is stopped here.
    if (::pread(fd, &eh, sizeof eh, 0) != static_cast<ssize_t>(sizeof eh) ||
        eh.e_ident[EI_MAG0] != ELFMAG0 || eh.e_ident[EI_MAG1] != ELFMAG1 ||
        eh.e_ident[EI_MAG2] != ELFMAG2 || eh.e_ident[EI_MAG3] != ELFMAG3 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_type != ET_DYN)
        return {};
    if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 || eh.e_phnum >= PN_XNUM)
        return "its program headers are malformed";
    const std::uint64_t table = std::uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr);
    if (eh.e_phoff > size || table > size - eh.e_phoff)
        return "it is truncated (program headers past the end of the file)";
    std::vector<Elf64_Phdr> headers(eh.e_phnum);
    if (::pread(fd, headers.data(), table, static_cast<off_t>(eh.e_phoff)) !=
        static_cast<ssize_t>(table))
        return "its program headers cannot be read";
    for (const Elf64_Phdr& ph : headers) {
        if (ph.p_type != PT_LOAD && ph.p_type != PT_DYNAMIC)
            continue;
        if (ph.p_offset > size || ph.p_filesz > size - ph.p_offset)
            return "it is truncated (a segment runs past the end of the file)";
    }
    return {};
}

}  // namespace automation::activation
