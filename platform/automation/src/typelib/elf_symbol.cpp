#include "elf_symbol.h"

#include <elf.h>

#include <cstring>

namespace automation::typelib {
namespace {

// The dynamic symbol and string tables of real modules are well below this.
constexpr std::uint64_t kMaxTableSize = 64u * 1024 * 1024;

struct Failure {
    HRESULT hr;
};

[[noreturn]] void Fail(HRESULT hr) {
    throw Failure{hr};
}

// [offset, offset + size) lies within [0, limit).
bool Within(std::uint64_t offset, std::uint64_t size, std::uint64_t limit) {
    return offset <= limit && size <= limit - offset;
}

template <class T>
T ReadAt(const ByteSource& file, std::uint64_t offset) {
    T value;
    if (!Within(offset, sizeof(T), file.Size()))
        Fail(TYPE_E_INVDATAREAD);
    if (!file.Read(offset, &value, sizeof value))
        Fail(TYPE_E_IOERROR);
    return value;
}

std::vector<std::uint8_t> ReadBlock(const ByteSource& file, std::uint64_t offset,
                                    std::uint64_t size) {
    if (!Within(offset, size, file.Size()) || size > kMaxTableSize)
        Fail(TYPE_E_INVDATAREAD);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size && !file.Read(offset, bytes.data(), bytes.size()))
        Fail(TYPE_E_IOERROR);
    return bytes;
}

std::vector<Elf64_Shdr> SectionHeaders(const ByteSource& file, const Elf64_Ehdr& eh) {
    if (eh.e_shoff == 0)
        return {};
    if (eh.e_shentsize != sizeof(Elf64_Shdr))
        Fail(TYPE_E_INVDATAREAD);
    std::uint64_t count = eh.e_shnum;
    if (count == 0) {
        // More sections than e_shnum can count: the number is in section 0's sh_size.
        count = ReadAt<Elf64_Shdr>(file, eh.e_shoff).sh_size;
    }
    if (count > file.Size() / sizeof(Elf64_Shdr) || count > kMaxTableSize / sizeof(Elf64_Shdr))
        Fail(TYPE_E_INVDATAREAD);
    std::vector<Elf64_Shdr> sections(static_cast<std::size_t>(count));
    if (!Within(eh.e_shoff, count * sizeof(Elf64_Shdr), file.Size()))
        Fail(TYPE_E_INVDATAREAD);
    if (count && !file.Read(eh.e_shoff, sections.data(), count * sizeof(Elf64_Shdr)))
        Fail(TYPE_E_IOERROR);
    return sections;
}

// The file offset of [address, address + size) in the loaded image, through the PT_LOAD
// segments; the bytes must be in the file, not in zero-filled memory.
std::uint64_t FileOffsetOf(const ByteSource& file, const Elf64_Ehdr& eh, std::uint64_t address,
                           std::uint64_t size) {
    if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 ||
        !Within(eh.e_phoff, std::uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr), file.Size()))
        Fail(TYPE_E_INVDATAREAD);
    for (std::uint64_t i = 0; i < eh.e_phnum; ++i) {
        auto ph = ReadAt<Elf64_Phdr>(file, eh.e_phoff + i * sizeof(Elf64_Phdr));
        if (ph.p_type != PT_LOAD)
            continue;
        if (address < ph.p_vaddr || !Within(address - ph.p_vaddr, size, ph.p_filesz))
            continue;
        std::uint64_t delta = address - ph.p_vaddr;
        if (!Within(ph.p_offset, delta, file.Size()))
            Fail(TYPE_E_INVDATAREAD);
        std::uint64_t offset = ph.p_offset + delta;
        if (!Within(offset, size, file.Size()))
            Fail(TYPE_E_INVDATAREAD);
        return offset;
    }
    Fail(TYPE_E_INVDATAREAD);
}

HRESULT Find(const ByteSource& file, std::string_view name, std::uint64_t maxSize,
             std::vector<std::uint8_t>& data) {
    auto eh = ReadAt<Elf64_Ehdr>(file, 0);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return TYPE_E_UNSUPFORMAT;
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
        eh.e_ident[EI_VERSION] != EV_CURRENT)
        return TYPE_E_UNSUPFORMAT;

    std::vector<Elf64_Shdr> sections = SectionHeaders(file, eh);
    const Elf64_Shdr* dynsym = nullptr;
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_type == SHT_DYNSYM) {
            dynsym = &s;
            break;
        }
    }
    if (!dynsym)
        return TYPE_E_CANTLOADLIBRARY;  // nothing exported
    if ((dynsym->sh_entsize != 0 && dynsym->sh_entsize != sizeof(Elf64_Sym)) ||
        dynsym->sh_link >= sections.size() || sections[dynsym->sh_link].sh_type != SHT_STRTAB)
        Fail(TYPE_E_INVDATAREAD);
    const Elf64_Shdr& strtab = sections[dynsym->sh_link];
    std::vector<std::uint8_t> symbols = ReadBlock(file, dynsym->sh_offset, dynsym->sh_size);
    std::vector<std::uint8_t> strings = ReadBlock(file, strtab.sh_offset, strtab.sh_size);

    std::size_t count = symbols.size() / sizeof(Elf64_Sym);
    for (std::size_t i = 1; i < count; ++i) {  // entry 0 is the undefined symbol
        Elf64_Sym sym;
        std::memcpy(&sym, symbols.data() + i * sizeof sym, sizeof sym);
        if (sym.st_name >= strings.size())
            Fail(TYPE_E_INVDATAREAD);
        std::size_t left = strings.size() - sym.st_name;
        if (left < name.size() + 1 ||
            std::memcmp(strings.data() + sym.st_name, name.data(), name.size()) != 0 ||
            strings[sym.st_name + name.size()] != 0)
            continue;
        unsigned type = ELF64_ST_TYPE(sym.st_info);
        unsigned bind = ELF64_ST_BIND(sym.st_info);
        if (sym.st_shndx == SHN_UNDEF || (type != STT_OBJECT && type != STT_NOTYPE) ||
            (bind != STB_GLOBAL && bind != STB_WEAK))
            continue;  // a reference to another module's resource, not this module's own
        if (sym.st_size == 0 || sym.st_size > maxSize)
            Fail(TYPE_E_INVDATAREAD);
        std::uint64_t offset = FileOffsetOf(file, eh, sym.st_value, sym.st_size);
        data = ReadBlock(file, offset, sym.st_size);
        return S_OK;
    }
    return TYPE_E_CANTLOADLIBRARY;
}

}  // namespace

bool HasElfMagic(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= SELFMAG && std::memcmp(bytes.data(), ELFMAG, SELFMAG) == 0;
}

HRESULT ReadElfSymbol(const ByteSource& file, std::string_view name, std::uint64_t maxSize,
                      std::vector<std::uint8_t>& data) {
    try {
        return Find(file, name, maxSize, data);
    } catch (const Failure& f) {
        return f.hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace automation::typelib
