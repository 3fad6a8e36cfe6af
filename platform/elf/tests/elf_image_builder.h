// Hand-made little-endian ELF images with one of everything the reader reads, each part at a
// known offset, so that a test can damage exactly one field.
#pragma once

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace elf_test {

using Bytes = std::vector<std::uint8_t>;

// The virtual address that file offset 0 of MakeImage is linked at, unless told otherwise.
inline constexpr std::uint64_t kLinkedAt = 0x200000;
// The bytes of the object "elf_object".
inline const std::string kObjectBytes = "OBJECT!";

// The parts of a 64-bit image and where they lie in `bytes`.
struct Image {
    Bytes bytes;
    std::size_t phdrs = 0;    // PT_PHDR, PT_LOAD (all of the file, offset 0), PT_DYNAMIC
    std::size_t dynstr = 0;   // the string table of both .dynamic and .dynsym
    std::size_t dynamic = 0;  // DT_NEEDED "libfirst.so", DT_NEEDED "libsecond.so", DT_STRTAB,
                              // DT_STRSZ, DT_NULL
    std::size_t dynsym = 0;   // the null symbol, then the Symbol entries below
    std::size_t object = 0;   // kObjectBytes and its terminator
    std::size_t shdrs = 0;    // the null section, .dynsym, .dynstr
};
enum Program { kPhdrSegment = 0, kLoadSegment = 1, kDynamicSegment = 2 };
enum Dynamic { kFirstNeeded = 0, kSecondNeeded, kStrtab, kStrsz, kDynamicEnd };
enum Symbol {
    kObject = 1,  // "elf_object": an object with its bytes in the file
    kFunction,    // "elf_function": a function at the object's place
    kZeroes,      // "elf_zeroes": an object in zero-filled memory past the file's bytes
    kElsewhere,   // "elsewhere": an object another module defines
};
enum Section { kDynsymSection = 1, kDynstrSection = 2 };

Image MakeImage(std::uint16_t type = ET_DYN, std::uint64_t entry = 0,
                std::uint64_t linked_at = kLinkedAt);

// A 32-bit image: the file header and one PT_LOAD at offset 0 linked at `linked_at`.
Bytes MakeImage32(std::uint16_t type, std::uint32_t entry, std::uint32_t linked_at);

// Offsets of one record of each table.
inline std::size_t PhdrAt(const Image& i, Program p) {
    return i.phdrs + p * sizeof(Elf64_Phdr);
}
inline std::size_t DynAt(const Image& i, Dynamic d) {
    return i.dynamic + d * sizeof(Elf64_Dyn);
}
inline std::size_t SymAt(const Image& i, Symbol s) {
    return i.dynsym + s * sizeof(Elf64_Sym);
}
inline std::size_t ShdrAt(const Image& i, Section s) {
    return i.shdrs + s * sizeof(Elf64_Shdr);
}

template <typename T>
void Put(Bytes& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

template <typename T>
T Get(const Bytes& bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

}  // namespace elf_test
