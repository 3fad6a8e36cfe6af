#include "elf_image_builder.h"

namespace elf_test {

namespace {

template <typename T>
void Append(Bytes& bytes, const T& record) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    bytes.insert(bytes.end(), p, p + sizeof record);
}

void AlignTo8(Bytes& bytes) {
    bytes.resize((bytes.size() + 7) & ~std::size_t{7});
}

Elf64_Sym Sym(std::uint32_t name, unsigned type, std::uint16_t section, std::uint64_t value,
              std::uint64_t size) {
    Elf64_Sym s{};
    s.st_name = name;
    s.st_info = ELF64_ST_INFO(STB_GLOBAL, type);
    s.st_shndx = section;
    s.st_value = value;
    s.st_size = size;
    return s;
}

}  // namespace

Image MakeImage(std::uint16_t type, std::uint64_t entry, std::uint64_t linked_at) {
    static constexpr char kStrings[] =
        "\0libfirst.so\0libsecond.so\0elf_object\0elf_function\0elf_zeroes\0elsewhere";
    const std::string strings(kStrings, sizeof kStrings);  // with the last terminator
    const auto name = [&](const char* text) {
        return static_cast<std::uint32_t>(strings.find(std::string(text) + '\0'));
    };
    Image image;
    Bytes& b = image.bytes;
    b.resize(sizeof(Elf64_Ehdr) + 3 * sizeof(Elf64_Phdr));
    image.phdrs = sizeof(Elf64_Ehdr);
    image.dynstr = b.size();
    b.insert(b.end(), strings.begin(), strings.end());
    AlignTo8(b);
    image.dynamic = b.size();
    for (const Elf64_Dyn d :
         {Elf64_Dyn{DT_NEEDED, {name("libfirst.so")}}, Elf64_Dyn{DT_NEEDED, {name("libsecond.so")}},
          Elf64_Dyn{DT_STRTAB, {linked_at + image.dynstr}}, Elf64_Dyn{DT_STRSZ, {strings.size()}},
          Elf64_Dyn{DT_NULL, {0}}})
        Append(b, d);
    image.dynsym = b.size();
    image.object = image.dynsym + 5 * sizeof(Elf64_Sym);
    const std::size_t end_of_file = image.object + kObjectBytes.size() + 1;
    Append(b, Elf64_Sym{});
    Append(b, Sym(name("elf_object"), STT_OBJECT, 1, linked_at + image.object,
                  kObjectBytes.size() + 1));
    Append(b, Sym(name("elf_function"), STT_FUNC, 1, linked_at + image.object, 8));
    Append(b, Sym(name("elf_zeroes"), STT_OBJECT, 1, linked_at + end_of_file + 64, 64));
    Append(b, Sym(name("elsewhere"), STT_OBJECT, SHN_UNDEF, 0, 8));
    b.insert(b.end(), kObjectBytes.begin(), kObjectBytes.end());
    b.push_back(0);
    const std::uint64_t loaded = b.size();  // what the PT_LOAD maps from the file
    AlignTo8(b);
    image.shdrs = b.size();
    Append(b, Elf64_Shdr{});
    Elf64_Shdr dynsym{};
    dynsym.sh_type = SHT_DYNSYM;
    dynsym.sh_offset = image.dynsym;
    dynsym.sh_size = 5 * sizeof(Elf64_Sym);
    dynsym.sh_entsize = sizeof(Elf64_Sym);
    dynsym.sh_link = kDynstrSection;
    Append(b, dynsym);
    Elf64_Shdr dynstr{};
    dynstr.sh_type = SHT_STRTAB;
    dynstr.sh_offset = image.dynstr;
    dynstr.sh_size = strings.size();
    Append(b, dynstr);

    Elf64_Ehdr e{};
    std::memcpy(e.e_ident, ELFMAG, SELFMAG);
    e.e_ident[EI_CLASS] = ELFCLASS64;
    e.e_ident[EI_DATA] = ELFDATA2LSB;
    e.e_ident[EI_VERSION] = EV_CURRENT;
    e.e_type = type;
    e.e_machine = EM_X86_64;
    e.e_version = EV_CURRENT;
    e.e_entry = entry;
    e.e_phoff = image.phdrs;
    e.e_shoff = image.shdrs;
    e.e_ehsize = sizeof e;
    e.e_phentsize = sizeof(Elf64_Phdr);
    e.e_phnum = 3;
    e.e_shentsize = sizeof(Elf64_Shdr);
    e.e_shnum = 3;
    std::memcpy(b.data(), &e, sizeof e);
    const Elf64_Phdr phdrs[3] = {
        {PT_PHDR, PF_R, image.phdrs, linked_at + image.phdrs, 0, 3 * sizeof(Elf64_Phdr),
         3 * sizeof(Elf64_Phdr), 8},
        {PT_LOAD, PF_R, 0, linked_at, 0, loaded, loaded + 4096, 4096},
        {PT_DYNAMIC, PF_R, image.dynamic, linked_at + image.dynamic, 0, 5 * sizeof(Elf64_Dyn),
         5 * sizeof(Elf64_Dyn), 8},
    };
    std::memcpy(b.data() + image.phdrs, phdrs, sizeof phdrs);
    return image;
}

Bytes MakeImage32(std::uint16_t type, std::uint32_t entry, std::uint32_t linked_at) {
    Elf32_Ehdr e{};
    std::memcpy(e.e_ident, ELFMAG, SELFMAG);
    e.e_ident[EI_CLASS] = ELFCLASS32;
    e.e_ident[EI_DATA] = ELFDATA2LSB;
    e.e_ident[EI_VERSION] = EV_CURRENT;
    e.e_type = type;
    e.e_entry = entry;
    e.e_phoff = sizeof e;
    e.e_phentsize = sizeof(Elf32_Phdr);
    e.e_phnum = 1;
    Elf32_Phdr load{};
    load.p_type = PT_LOAD;
    load.p_vaddr = linked_at;
    load.p_filesz = load.p_memsz = 4096;
    Bytes b;
    Append(b, e);
    Append(b, load);
    return b;
}

}  // namespace elf_test
