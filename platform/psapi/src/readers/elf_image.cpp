/*
 * Works out where a loaded image's entry point lies, by shifting the entry address in its ELF
 * header by the distance between where file offset 0 was linked and where it is mapped.
 * ReadRelocatedEntry runs the whole chain on a descriptor: parse the file header, locate and read
 * the program headers, relocate, then check the result against the image. The steps before it work
 * on bytes or parsed headers alone, so they can be used on headers obtained in another way. An
 * entry point of 0 means there is none to report.
 */
#include "elf_image.h"

#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace psapi {

namespace {

// Copies the value out because the bytes may not be aligned for T. There is no bounds check: the
// caller must make sure that offset + sizeof(T) fits.
template <typename T>
T Load(std::string_view bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

}  // namespace

std::optional<ElfHeader> ParseElfHeader(std::string_view bytes) {
    if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
        bytes[EI_DATA] != ELFDATA2LSB) {
        return std::nullopt;
    }
    ElfHeader h;
    if (bytes[EI_CLASS] == ELFCLASS64 && bytes.size() >= sizeof(Elf64_Ehdr)) {
        const auto e = Load<Elf64_Ehdr>(bytes, 0);
        h = {true, e.e_type, e.e_entry, e.e_phoff, e.e_phentsize, e.e_phnum};
        // Entries may be larger than the structure, since phentsize is the stride, but smaller
        // ones would make each load run into the next entry. With no entries the size does not
        // matter.
        if (h.phnum > 0 && h.phentsize < sizeof(Elf64_Phdr)) {
            return std::nullopt;
        }
    } else if (bytes[EI_CLASS] == ELFCLASS32 && bytes.size() >= sizeof(Elf32_Ehdr)) {
        const auto e = Load<Elf32_Ehdr>(bytes, 0);
        h = {false, e.e_type, e.e_entry, e.e_phoff, e.e_phentsize, e.e_phnum};
        if (h.phnum > 0 && h.phentsize < sizeof(Elf32_Phdr)) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    return h;
}

std::optional<std::uint64_t> LinkedAddressOfOffset0(const ElfHeader& header, std::string_view phdrs,
                                                    std::uint64_t page_size) {
    // The mask below needs a power of two. This also turns away a sysconf result of -1, which
    // arrives here as 2^64 - 1.
    if (page_size == 0 || (page_size & (page_size - 1)) != 0) {
        return std::nullopt;
    }
    const std::uint64_t mask = ~(page_size - 1);
    std::optional<std::uint64_t> lowest;
    for (std::size_t i = 0; i < header.phnum; ++i) {
        const std::size_t at = i * header.phentsize;
        const std::size_t size = header.is_64bit ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
        // The first test keeps the subtraction from wrapping. A table cut short is used up to its
        // last complete entry.
        if (at > phdrs.size() || phdrs.size() - at < size) {
            break;
        }
        std::uint64_t type, offset, vaddr;
        if (header.is_64bit) {
            const auto p = Load<Elf64_Phdr>(phdrs, at);
            type = p.p_type, offset = p.p_offset, vaddr = p.p_vaddr;
        } else {
            const auto p = Load<Elf32_Phdr>(phdrs, at);
            type = p.p_type, offset = p.p_offset, vaddr = p.p_vaddr;
        }
        if (type != PT_LOAD) {
            continue;
        }
        // An offset of 0x40 also counts, as the segment is mapped from the start of its page: with
        // a vaddr of 0x400040 and 4096-byte pages the result is 0x400000.
        if ((offset & mask) == 0) {
            return vaddr & mask;
        }
        if (!lowest || (vaddr & mask) < *lowest) {
            lowest = vaddr & mask;
        }
    }
    return lowest;
}

std::uint64_t RelocatedEntry(const ElfHeader& header, std::uint64_t linked_offset0,
                             std::uint64_t base, std::uint64_t end) {
    if (header.entry == 0) {
        return 0;
    }
    // Modular arithmetic: the load bias of a fixed-address executable is 0, that of a
    // position-independent image is its base.
    const std::uint64_t entry = header.entry + (base - linked_offset0);
    return entry >= base && entry < end ? entry : 0;
}

std::optional<FileRange> ProgramHeaderRange(const ElfHeader& header) {
    if (header.entry == 0 || header.phnum == 0) {
        return std::nullopt;
    }
    // At most 65535 entries of at most 65535 bytes; real images have a few dozen of 56.
    const std::size_t want = std::size_t{header.phnum} * header.phentsize;
    // The offset limit keeps the later cast to the signed off_t from going negative.
    if (want > 64 * 1024 || header.phoff > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return FileRange{header.phoff, want};
}

std::uint64_t UncheckedEntry(const ElfHeader& header, std::string_view phdrs, std::uint64_t base) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const auto linked = LinkedAddressOfOffset0(header, phdrs, static_cast<std::uint64_t>(page));
    if (!linked || header.entry == 0) {
        return 0;
    }
    // The difference may wrap below zero and the addition wraps it back: entry 0x401040, linked at
    // 0x400000 and loaded at 0x10000, gives 0x11040.
    return header.entry + (base - *linked);
}

std::uint64_t ReadRelocatedEntry(int fd, std::uint64_t base, std::uint64_t end) {
    char head[sizeof(Elf64_Ehdr)];
    // The buffer holds the larger, 64-bit header. A short read is passed on with its real length,
    // as a 32-bit header needs fewer bytes.
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n <= 0) {
        return 0;
    }
    const auto header = ParseElfHeader(std::string_view(head, static_cast<std::size_t>(n)));
    const auto range = header ? ProgramHeaderRange(*header) : std::nullopt;
    if (!range) {
        return 0;
    }
    std::string phdrs(range->size, '\0');
    const ssize_t got = ::pread(fd, phdrs.data(), range->size, static_cast<off_t>(range->offset));
    if (got <= 0) {
        return 0;
    }
    // Trimmed to what was read, so that the zero fill is not taken for program headers.
    phdrs.resize(static_cast<std::size_t>(got));
    return EntryWithinImage(UncheckedEntry(*header, phdrs, base), base, end);
}

}  // namespace psapi
