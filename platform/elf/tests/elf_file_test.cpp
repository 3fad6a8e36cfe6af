// The ELF reader against real modules built here and against hand-made images, each damaged in
// one field: nothing outside the bytes is read, and every damage gives its answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "elf/elf_file.h"
#include "elf_image_builder.h"

namespace {

using elf_test::Bytes;
using elf_test::Get;
using elf_test::Image;
using elf_test::kLinkedAt;
using elf_test::MakeImage;
using elf_test::Put;

constexpr const char* kSegmentPastEnd = "it is truncated (a segment runs past the end of the file)";
constexpr const char* kHeadersPastEnd =
    "it is truncated (program headers past the end of the file)";
constexpr const char* kMalformed = "its program headers are malformed";

Bytes ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// ---- File header -----------------------------------------------------------------------------

TEST(ElfHeader, RefusesWhatIsNoElfFile) {
    const Bytes pie = MakeImage(ET_DYN, 0x1090, 0).bytes;
    Bytes big_endian = pie;
    big_endian[EI_DATA] = ELFDATA2MSB;
    Bytes no_class = pie;
    no_class[EI_CLASS] = ELFCLASSNONE;
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"the magic alone", Text("\x7f"
                                 "ELF")},
        {"cut inside the header", Bytes(pie.begin(), pie.begin() + 40)},
        {"big-endian", big_endian},
        {"no class", no_class},
        {"text", Text(std::string(64, 'x'))},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(elf::ParseHeader(c.bytes)) << c.what;
}

TEST(ElfHeader, ReadsBothClasses) {
    const auto h64 = elf::ParseHeader(MakeImage(ET_EXEC, 0x401020, 0x400000).bytes);
    ASSERT_TRUE(h64);
    EXPECT_TRUE(h64->is_64bit);
    EXPECT_EQ(h64->type, ET_EXEC);
    EXPECT_EQ(h64->entry, 0x401020u);
    EXPECT_EQ(h64->phoff, sizeof(Elf64_Ehdr));
    EXPECT_EQ(h64->phnum, 3u);
    const auto h32 = elf::ParseHeader(elf_test::MakeImage32(ET_DYN, 0x1234, 0));
    ASSERT_TRUE(h32);
    EXPECT_FALSE(h32->is_64bit);
    EXPECT_EQ(h32->entry, 0x1234u);
    EXPECT_EQ(h32->phentsize, sizeof(Elf32_Phdr));
}

// ---- Entry point -----------------------------------------------------------------------------

// The relocated entry of an image whose whole headers are `bytes`, checked against [base, end).
std::uint64_t Entry(const Bytes& bytes, std::uint64_t base, std::uint64_t end) {
    const auto header = elf::ParseHeader(bytes);
    EXPECT_TRUE(header);
    return header
               ? elf::EntryWithinImage(elf::RelocatedEntry(*header, bytes, base, 4096), base, end)
               : 0;
}

TEST(ElfEntry, RelocatedByTheLoadBias) {
    const Bytes pie = MakeImage(ET_DYN, 0x1090, 0).bytes;
    const auto header = elf::ParseHeader(pie);
    ASSERT_TRUE(header);
    EXPECT_EQ(elf::LinkedAddressOfOffset0(*header, pie, 4096), 0u);
    EXPECT_EQ(Entry(pie, 0x555500000000, 0x555500005000), 0x555500001090u);

    const Bytes fixed = MakeImage(ET_EXEC, 0x401020, 0x400000).bytes;
    EXPECT_EQ(Entry(fixed, 0x400000, 0x402000), 0x401020u);
    // An entry outside the image, or none, reads 0.
    EXPECT_EQ(Entry(fixed, 0x400000, 0x401000), 0u);
    EXPECT_EQ(Entry(MakeImage(ET_DYN, 0, 0).bytes, 0x1000, 0x2000), 0u);

    // A 32-bit image, as a compatibility process maps it.
    EXPECT_EQ(Entry(elf_test::MakeImage32(ET_DYN, 0x420, 0), 0xf7000000, 0xf7001000), 0xf7000420u);
}

TEST(ElfEntry, FromThePrefixThatHoldsTheHeaders) {
    const Image image = MakeImage(ET_DYN, 0x1090, 0);
    const auto header = elf::ParseHeader(image.bytes);
    ASSERT_TRUE(header);
    const auto size = elf::HeadersSize(*header);
    ASSERT_EQ(size, sizeof(Elf64_Ehdr) + 3 * sizeof(Elf64_Phdr));
    const Bytes prefix(image.bytes.begin(), image.bytes.begin() + static_cast<long>(*size));
    EXPECT_EQ(Entry(prefix, 0x10000, 0x20000), 0x11090u);
}

TEST(ElfEntry, NoneWhereTheHeadersCannotGiveIt) {
    const Bytes pie = MakeImage(ET_DYN, 0x1090, 0).bytes;
    const auto header = elf::ParseHeader(pie);
    ASSERT_TRUE(header);
    // Program headers cut short, or without PT_LOAD, or a page size that is none, give no
    // linked address.
    const Bytes cut(pie.begin(), pie.begin() + 64 + 60);
    EXPECT_FALSE(elf::LinkedAddressOfOffset0(*header, cut, 4096));
    EXPECT_EQ(elf::RelocatedEntry(*header, cut, 0x1000, 4096), 0u);
    EXPECT_FALSE(elf::LinkedAddressOfOffset0(*header, pie, 0));
    EXPECT_FALSE(elf::LinkedAddressOfOffset0(*header, pie, 3000));

    const struct {
        const char* what;
        std::function<void(elf::Header&)> damage;
    } cases[] = {
        {"entries too small", [](elf::Header& h) { h.phentsize = 8; }},
        {"no program headers", [](elf::Header& h) { h.phnum = 0; }},
        {"a table past what is read", [](elf::Header& h) { h.phoff = elf::kMaxHeadersSize; }},
        {"a table at a wrapping offset", [](elf::Header& h) { h.phoff = ~std::uint64_t{0} - 8; }},
    };
    for (const auto& c : cases) {
        elf::Header h = *header;
        c.damage(h);
        EXPECT_FALSE(elf::HeadersSize(h)) << c.what;
        EXPECT_EQ(elf::RelocatedEntry(h, pie, 0x1000, 4096), 0u) << c.what;
    }
}

// ---- Whether the loader may be given the file ------------------------------------------------

struct Damage {
    const char* what;
    std::function<void(Image&)> damage;
};

// Where the file's last mapped byte ends: past it lie only what the loader does not map.
std::size_t EndOfSegments(const Bytes& module) {
    const auto header = elf::ParseHeader(module);
    EXPECT_TRUE(header);
    std::uint64_t end = 0;
    for (std::size_t i = 0; header && i < header->phnum; ++i) {
        const auto s = elf::SegmentAt(*header, module, i);
        EXPECT_TRUE(s) << i;
        if (s && (s->type == PT_LOAD || s->type == PT_DYNAMIC))
            end = std::max(end, s->offset + s->filesz);
    }
    return static_cast<std::size_t>(end);
}

TEST(ElfLoadProblem, RealModulesAndTheirCutCopies) {
    for (const char* path : {PSAPI_MODULE, ELF_TEST_MODULE}) {
        const Bytes module = ReadFile(path);
        ASSERT_GT(module.size(), 4096u) << path;
        EXPECT_EQ(elf::LoadProblem(module), "") << path;
        const auto mapped = static_cast<long>(EndOfSegments(module));
        ASSERT_GT(mapped, 1024) << path;
        // The section headers and symbols past the segments are not mapped.
        EXPECT_EQ(elf::LoadProblem(Bytes(module.begin(), module.begin() + mapped)), "") << path;
        EXPECT_EQ(elf::LoadProblem(Bytes(module.begin(), module.begin() + mapped - 1)),
                  kSegmentPastEnd)
            << path;
        EXPECT_EQ(elf::LoadProblem(Bytes(module.begin(), module.begin() + 1024)), kSegmentPastEnd)
            << path;
        EXPECT_EQ(elf::LoadProblem(Bytes(module.begin(), module.begin() + 100)), kHeadersPastEnd)
            << path;
        // Cut inside the file header: no ELF file at all, left to the loader.
        EXPECT_EQ(elf::LoadProblem(Bytes(module.begin(), module.begin() + 40)), "") << path;
    }
}

TEST(ElfMappedPrefixSize, RealModulesNeedOnlyTheirSegments) {
    for (const char* path : {PSAPI_MODULE, ELF_TEST_MODULE}) {
        const Bytes module = ReadFile(path);
        const std::size_t mapped = EndOfSegments(module);
        EXPECT_EQ(elf::MappedPrefixSize(module), mapped) << path;
        // The checks of the loader see the same in the prefix as in the whole file.
        const Bytes prefix(module.begin(), module.begin() + static_cast<long>(mapped));
        EXPECT_EQ(elf::MappedPrefixSize(prefix), mapped) << path;
        EXPECT_EQ(elf::NeededLibraries(prefix), elf::NeededLibraries(module)) << path;
        // The headers alone tell the size; a cut inside them tells nothing.
        const auto header = elf::ParseHeader(module);
        ASSERT_TRUE(header) << path;
        const auto headers = static_cast<long>(*elf::HeadersSize(*header));
        EXPECT_EQ(elf::MappedPrefixSize(Bytes(module.begin(), module.begin() + headers)), mapped)
            << path;
        EXPECT_FALSE(elf::MappedPrefixSize(Bytes(module.begin(), module.begin() + headers - 1)))
            << path;
    }
}

TEST(ElfDynamicRanges, ReadingThemAloneGivesTheWholeDynamicSection) {
    for (const char* path : {PSAPI_MODULE, ELF_TEST_MODULE}) {
        const Bytes module = ReadFile(path);
        const auto header = elf::ParseHeader(module);
        ASSERT_TRUE(header) << path;
        const std::size_t headers = static_cast<std::size_t>(*elf::HeadersSize(*header));
        const std::size_t mapped = EndOfSegments(module);
        // A prefix of zeros but for the headers, then the segment, then its strings.
        std::vector<std::uint8_t> sparse(mapped, 0);
        std::copy_n(module.begin(), headers, sparse.begin());
        const auto copy = [&](const elf::Range& range) {
            ASSERT_LE(range.offset + range.size, mapped) << path;
            std::copy_n(module.begin() + static_cast<long>(range.offset), range.size,
                        sparse.begin() + static_cast<long>(range.offset));
        };
        const auto segment = elf::DynamicSegmentRange(sparse);
        ASSERT_TRUE(segment) << path;
        copy(*segment);
        const auto strings = elf::DynamicStringsRange(sparse);
        ASSERT_TRUE(strings) << path;
        copy(*strings);
        const elf::DynamicSection whole = elf::ReadDynamicSection(module);
        const elf::DynamicSection read = elf::ReadDynamicSection(sparse);
        EXPECT_FALSE(read.damaged) << path;
        EXPECT_EQ(read.needed, whole.needed) << path;
        EXPECT_EQ(read.soname, whole.soname) << path;
        EXPECT_EQ(read.runpath, whole.runpath) << path;
        EXPECT_EQ(read.rpath, whole.rpath) << path;
        EXPECT_EQ(elf::LoadProblem(sparse), "") << path;
    }
    // The headers alone do not say where the strings are.
    const Bytes module = ReadFile(PSAPI_MODULE);
    const auto header = elf::ParseHeader(module);
    const Bytes headers(module.begin(),
                        module.begin() + static_cast<long>(*elf::HeadersSize(*header)));
    EXPECT_TRUE(elf::DynamicSegmentRange(headers));
    EXPECT_FALSE(elf::DynamicStringsRange(headers));
}

TEST(ElfMappedPrefixSize, OfDamagedImages) {
    using elf_test::PhdrAt;
    // Nothing: the caller reads the whole file; past the file: the loader's checks refuse it.
    enum class Size { kNothing, kTheImage, kPastTheFile, kWrapped };
    const struct {
        Damage damage;
        Size size;
    } cases[] = {
        {{"whole", [](Image&) {}}, Size::kTheImage},
        {{"no ELF file", [](Image& i) { i.bytes = Text("hello, world\n"); }}, Size::kNothing},
        {{"32-bit", [](Image& i) { i.bytes = elf_test::MakeImage32(ET_DYN, 0, 0); }},
         Size::kNothing},
        {{"entry size",
          [](Image& i) { Put<Elf64_Half>(i.bytes, offsetof(Elf64_Ehdr, e_phentsize), 32); }},
         Size::kNothing},
        {{"program headers past the end",
          [](Image& i) {
              Put<Elf64_Off>(i.bytes, offsetof(Elf64_Ehdr, e_phoff), i.bytes.size() - 100);
          }},
         Size::kNothing},
        {{"a loadable segment past the end",
          [](Image& i) {
              Put<Elf64_Xword>(i.bytes,
                               PhdrAt(i, elf_test::kLoadSegment) + offsetof(Elf64_Phdr, p_filesz),
                               i.bytes.size() + 1);
          }},
         Size::kPastTheFile},
        {{"the dynamic segment at a wrapping offset",
          [](Image& i) {
              Put<Elf64_Off>(i.bytes,
                             PhdrAt(i, elf_test::kDynamicSegment) + offsetof(Elf64_Phdr, p_offset),
                             ~Elf64_Off{0} - 8);
          }},
         Size::kWrapped},
    };
    for (const auto& c : cases) {
        Image image = MakeImage();
        c.damage.damage(image);
        const auto size = elf::MappedPrefixSize(image.bytes);
        switch (c.size) {
            case Size::kNothing:
                EXPECT_FALSE(size) << c.damage.what;
                break;
            case Size::kTheImage:
                EXPECT_EQ(size, EndOfSegments(image.bytes)) << c.damage.what;
                break;
            case Size::kPastTheFile:
                ASSERT_TRUE(size) << c.damage.what;
                EXPECT_GT(*size, image.bytes.size()) << c.damage.what;
                break;
            case Size::kWrapped:
                EXPECT_EQ(size, ~std::uint64_t{0}) << c.damage.what;
                break;
        }
    }
}

TEST(ElfLoadProblem, EveryDamageGivesItsReason) {
    using elf_test::PhdrAt;
    const Damage none{"whole", [](Image&) {}};
    const struct {
        Damage damage;
        const char* problem;
    } cases[] = {
        {none, ""},
        {{"no ELF file", [](Image& i) { i.bytes = Text("hello, world\n"); }}, ""},
        {{"empty", [](Image& i) { i.bytes.clear(); }}, ""},
        {{"32-bit", [](Image& i) { i.bytes = elf_test::MakeImage32(ET_DYN, 0, 0); }}, ""},
        {{"an executable", [](Image& i) { i = MakeImage(ET_EXEC); }}, ""},
        {{"big-endian", [](Image& i) { i.bytes[EI_DATA] = ELFDATA2MSB; }}, ""},
        {{"entry size",
          [](Image& i) { Put<Elf64_Half>(i.bytes, offsetof(Elf64_Ehdr, e_phentsize), 32); }},
         kMalformed},
        {{"no program headers",
          [](Image& i) { Put<Elf64_Half>(i.bytes, offsetof(Elf64_Ehdr, e_phnum), 0); }},
         kMalformed},
        {{"a count kept in the section headers",
          [](Image& i) { Put<Elf64_Half>(i.bytes, offsetof(Elf64_Ehdr, e_phnum), PN_XNUM); }},
         kMalformed},
        {{"program headers past the end",
          [](Image& i) {
              Put<Elf64_Off>(i.bytes, offsetof(Elf64_Ehdr, e_phoff), i.bytes.size() - 100);
          }},
         kHeadersPastEnd},
        {{"program headers at a wrapping offset",
          [](Image& i) { Put<Elf64_Off>(i.bytes, offsetof(Elf64_Ehdr, e_phoff), ~Elf64_Off{0}); }},
         kHeadersPastEnd},
        {{"a loadable segment past the end",
          [](Image& i) {
              Put<Elf64_Xword>(i.bytes,
                               PhdrAt(i, elf_test::kLoadSegment) + offsetof(Elf64_Phdr, p_filesz),
                               i.bytes.size() + 1);
          }},
         kSegmentPastEnd},
        {{"the dynamic segment at a wrapping offset",
          [](Image& i) {
              Put<Elf64_Off>(i.bytes,
                             PhdrAt(i, elf_test::kDynamicSegment) + offsetof(Elf64_Phdr, p_offset),
                             ~Elf64_Off{0} - 8);
          }},
         kSegmentPastEnd},
        {{"another kind of segment past the end (not mapped)",
          [](Image& i) {
              Put<Elf64_Off>(i.bytes,
                             PhdrAt(i, elf_test::kPhdrSegment) + offsetof(Elf64_Phdr, p_offset),
                             i.bytes.size());
          }},
         ""},
    };
    for (const auto& c : cases) {
        Image image = MakeImage();
        c.damage.damage(image);
        EXPECT_EQ(elf::LoadProblem(image.bytes), c.problem) << c.damage.what;
    }
}

// ---- Needed shared objects -------------------------------------------------------------------

TEST(ElfNeededLibraries, OfRealModules) {
    const auto psapi = elf::NeededLibraries(ReadFile(PSAPI_MODULE));
    EXPECT_NE(std::find(psapi.begin(), psapi.end(), "libpsapi_core.so"), psapi.end());
    const auto own = elf::NeededLibraries(ReadFile(ELF_TEST_MODULE));
    EXPECT_NE(std::find(own.begin(), own.end(), "libc.so.6"), own.end());
}

TEST(ElfNeededLibraries, InOrderOrNoneWhenDamaged) {
    using elf_test::DynAt;
    using elf_test::PhdrAt;
    const auto dyn_value = [](elf_test::Dynamic d, std::uint64_t value) {
        return [=](Image& i) {
            Put<Elf64_Xword>(i.bytes, DynAt(i, d) + offsetof(Elf64_Dyn, d_un), value);
        };
    };
    const std::vector<std::string> both = {"libfirst.so", "libsecond.so"};
    const struct {
        Damage damage;
        std::vector<std::string> needed;
    } cases[] = {
        {{"whole", [](Image&) {}}, both},
        {{"no terminating entry: the segment ends the table",
          [](Image& i) { Put<Elf64_Sxword>(i.bytes, DynAt(i, elf_test::kDynamicEnd), DT_DEBUG); }},
         both},
        {{"the table ends before the second",
          [](Image& i) { Put<Elf64_Sxword>(i.bytes, DynAt(i, elf_test::kSecondNeeded), DT_NULL); }},
         {}},
        {{"no dynamic segment",
          [](Image& i) {
              Put<Elf64_Word>(i.bytes, PhdrAt(i, elf_test::kDynamicSegment), PT_NOTE);
          }},
         {}},
        {{"the dynamic segment past the end",
          [](Image& i) {
              Put<Elf64_Off>(i.bytes,
                             PhdrAt(i, elf_test::kDynamicSegment) + offsetof(Elf64_Phdr, p_offset),
                             i.bytes.size() - 8);
          }},
         {}},
        {{"string table outside every loadable segment", dyn_value(elf_test::kStrtab, 0x10)}, {}},
        {{"string table size past the end", dyn_value(elf_test::kStrsz, 1u << 20)}, {}},
        {{"string table of a wrapping size", dyn_value(elf_test::kStrsz, ~std::uint64_t{0})}, {}},
        {{"a name past the string table", dyn_value(elf_test::kSecondNeeded, 1000)}, {}},
        {{"a name without its terminator", dyn_value(elf_test::kStrsz, 5)}, {}},
        {{"no string table",
          [](Image& i) { Put<Elf64_Sxword>(i.bytes, DynAt(i, elf_test::kStrtab), DT_DEBUG); }},
         {}},
        {{"32-bit", [](Image& i) { i.bytes = elf_test::MakeImage32(ET_DYN, 0, 0); }}, {}},
        {{"no ELF file", [](Image& i) { i.bytes = Text("hello"); }}, {}},
    };
    for (const auto& c : cases) {
        Image image = MakeImage();
        c.damage.damage(image);
        EXPECT_EQ(elf::NeededLibraries(image.bytes), c.needed) << c.damage.what;
    }
}

TEST(ElfDynamicSection, OfARealModule) {
    const elf::DynamicSection psapi = elf::ReadDynamicSection(ReadFile(PSAPI_MODULE));
    EXPECT_FALSE(psapi.damaged);
    EXPECT_EQ(psapi.soname, "psapi.so");
    EXPECT_EQ(psapi.runpath, "$ORIGIN");
    EXPECT_EQ(psapi.rpath, std::nullopt);
    EXPECT_FALSE(psapi.nodeflib);
    EXPECT_EQ(psapi.needed, elf::NeededLibraries(ReadFile(PSAPI_MODULE)));
}

// What the loader searches with, each entry made from the hand-made image's second DT_NEEDED.
TEST(ElfDynamicSection, TellsTheSearchPathAndTheSonameOrThatItIsDamaged) {
    using elf_test::DynAt;
    const auto retag = [](elf_test::Dynamic d, Elf64_Sxword tag) {
        return [=](Image& i) { Put<Elf64_Sxword>(i.bytes, DynAt(i, d), tag); };
    };
    const auto value = [](elf_test::Dynamic d, std::uint64_t v) {
        return [=](Image& i) {
            Put<Elf64_Xword>(i.bytes, DynAt(i, d) + offsetof(Elf64_Dyn, d_un), v);
        };
    };
    const std::optional<std::string> none;
    const std::optional<std::string> second = "libsecond.so";
    const struct {
        Damage damage;
        bool damaged;
        std::vector<std::string> needed;
        std::optional<std::string> soname, rpath, runpath;
        bool nodeflib;
    } cases[] = {
        {{"whole", [](Image&) {}}, false, {"libfirst.so", "libsecond.so"}, none, none, none, false},
        {{"a soname", retag(elf_test::kSecondNeeded, DT_SONAME)},
         false,
         {"libfirst.so"},
         second,
         none,
         none,
         false},
        {{"an RPATH", retag(elf_test::kSecondNeeded, DT_RPATH)},
         false,
         {"libfirst.so"},
         none,
         second,
         none,
         false},
        {{"a RUNPATH", retag(elf_test::kSecondNeeded, DT_RUNPATH)},
         false,
         {"libfirst.so"},
         none,
         none,
         second,
         false},
        {{"no default folders",
          [&](Image& i) {
              retag(elf_test::kFirstNeeded, DT_FLAGS_1)(i);
              value(elf_test::kFirstNeeded, DF_1_NODEFLIB | DF_1_NOW)(i);
          }},
         false,
         {"libsecond.so"},
         none,
         none,
         none,
         true},
        {{"other flags",
          [&](Image& i) {
              retag(elf_test::kFirstNeeded, DT_FLAGS_1)(i);
              value(elf_test::kFirstNeeded, DF_1_NOW)(i);
          }},
         false,
         {"libsecond.so"},
         none,
         none,
         none,
         false},
        {{"a RUNPATH past the string table",
          [&](Image& i) {
              retag(elf_test::kSecondNeeded, DT_RUNPATH)(i);
              value(elf_test::kSecondNeeded, 1000)(i);
          }},
         true,
         {},
         none,
         none,
         none,
         false},
        {{"a soname and no string table",
          [&](Image& i) {
              retag(elf_test::kFirstNeeded, DT_DEBUG)(i);
              retag(elf_test::kSecondNeeded, DT_SONAME)(i);
              retag(elf_test::kStrtab, DT_DEBUG)(i);
          }},
         true,
         {},
         none,
         none,
         none,
         false},
        {{"a name past the string table", value(elf_test::kFirstNeeded, 1000)},
         true,
         {},
         none,
         none,
         none,
         false},
        {{"the dynamic segment past the end",
          [](Image& i) {
              Put<Elf64_Off>(
                  i.bytes,
                  elf_test::PhdrAt(i, elf_test::kDynamicSegment) + offsetof(Elf64_Phdr, p_offset),
                  i.bytes.size() - 8);
          }},
         true,
         {},
         none,
         none,
         none,
         false},
        {{"nothing of it: no names",
          [&](Image& i) {
              retag(elf_test::kFirstNeeded, DT_DEBUG)(i);
              retag(elf_test::kSecondNeeded, DT_DEBUG)(i);
              retag(elf_test::kStrtab, DT_DEBUG)(i);
          }},
         false,
         {},
         none,
         none,
         none,
         false},
        {{"no ELF file: left to the loader", [](Image& i) { i.bytes = Text("hello"); }},
         false,
         {},
         none,
         none,
         none,
         false},
    };
    for (const auto& c : cases) {
        Image image = MakeImage();
        c.damage.damage(image);
        const elf::DynamicSection d = elf::ReadDynamicSection(image.bytes);
        EXPECT_EQ(d.damaged, c.damaged) << c.damage.what;
        EXPECT_EQ(d.needed, c.needed) << c.damage.what;
        EXPECT_EQ(d.soname, c.soname) << c.damage.what;
        EXPECT_EQ(d.rpath, c.rpath) << c.damage.what;
        EXPECT_EQ(d.runpath, c.runpath) << c.damage.what;
        EXPECT_EQ(d.nodeflib, c.nodeflib) << c.damage.what;
    }
}

// ---- Exported data objects -------------------------------------------------------------------

std::string AsText(elf::Bytes bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(ElfExportedObject, OfARealModule) {
    const Bytes module = ReadFile(ELF_TEST_MODULE);
    const auto found = elf::FindExportedObject(module, "elf_test_object", 1024);
    ASSERT_EQ(found.result, elf::Lookup::kFound);
    EXPECT_EQ(AsText(found.bytes), std::string("OBJECT!", 8));
    EXPECT_EQ(elf::FindExportedObject(module, "elf_test_object", 7).result,
              elf::Lookup::kDamaged);  // larger than the caller allows
    EXPECT_EQ(elf::FindExportedObject(module, "elf_test_zeroes", 1024).result,
              elf::Lookup::kDamaged);  // no bytes in the file
    EXPECT_EQ(elf::FindExportedObject(module, "elf_test_function", 1024).result,
              elf::Lookup::kNotExported);
    EXPECT_EQ(elf::FindExportedObject(module, "stdout", 1024).result, elf::Lookup::kNotExported);
    EXPECT_EQ(elf::FindExportedObject(module, "elf_test_objec", 1024).result,
              elf::Lookup::kNotExported);  // a prefix of a name is no name
}

TEST(ElfExportedObject, EveryDamageGivesItsAnswer) {
    using elf_test::ShdrAt;
    using elf_test::SymAt;
    const auto sym = [](elf_test::Symbol s, std::size_t field, auto value) {
        return [=](Image& i) { Put(i.bytes, SymAt(i, s) + field, value); };
    };
    const auto dynsym = [](std::size_t field, auto value) {
        return [=](Image& i) { Put(i.bytes, ShdrAt(i, elf_test::kDynsymSection) + field, value); };
    };
    using elf::Lookup;
    const struct {
        Damage damage;
        const char* name;
        Lookup result;
    } cases[] = {
        {{"whole", [](Image&) {}}, "elf_object", Lookup::kFound},
        {{"counted in section 0 (extended numbering)",
          [](Image& i) {
              Put<Elf64_Half>(i.bytes, offsetof(Elf64_Ehdr, e_shnum), 0);
              Put<Elf64_Xword>(i.bytes, i.shdrs + offsetof(Elf64_Shdr, sh_size), 3);
          }},
         "elf_object",
         Lookup::kFound},
        {{"no ELF file", [](Image& i) { i.bytes = Text("hello"); }},
         "elf_object",
         Lookup::kUnsupported},
        {{"32-bit", [](Image& i) { i.bytes[EI_CLASS] = ELFCLASS32; }},
         "elf_object",
         Lookup::kUnsupported},
        {{"big-endian", [](Image& i) { i.bytes[EI_DATA] = ELFDATA2MSB; }},
         "elf_object",
         Lookup::kUnsupported},
        {{"unknown version", [](Image& i) { i.bytes[EI_VERSION] = 2; }},
         "elf_object",
         Lookup::kUnsupported},
        {{"cut inside the header", [](Image& i) { i.bytes.resize(40); }},
         "elf_object",
         Lookup::kDamaged},
        {{"cut inside the section headers", [](Image& i) { i.bytes.resize(i.shdrs + 10); }},
         "elf_object",
         Lookup::kDamaged},
        {{"section headers at a wrapping offset",
          [](Image& i) {
              Put<Elf64_Off>(i.bytes, offsetof(Elf64_Ehdr, e_shoff), ~Elf64_Off{0} - 63);
          }},
         "elf_object",
         Lookup::kDamaged},
        {{"a section count past the end",
          [](Image& i) {
              Put<Elf64_Half>(i.bytes, offsetof(Elf64_Ehdr, e_shnum), 0);
              Put<Elf64_Xword>(i.bytes, i.shdrs + offsetof(Elf64_Shdr, sh_size),
                               ~Elf64_Xword{0} / 2);
          }},
         "elf_object",
         Lookup::kDamaged},
        {{"section header size",
          [](Image& i) { Put<Elf64_Half>(i.bytes, offsetof(Elf64_Ehdr, e_shentsize), 32); }},
         "elf_object",
         Lookup::kDamaged},
        {{"no section headers",
          [](Image& i) { Put<Elf64_Off>(i.bytes, offsetof(Elf64_Ehdr, e_shoff), 0); }},
         "elf_object",
         Lookup::kNotExported},
        {{"no dynamic symbol table",
          dynsym(offsetof(Elf64_Shdr, sh_type), Elf64_Word{SHT_PROGBITS})},
         "elf_object",
         Lookup::kNotExported},
        {{"symbol size", dynsym(offsetof(Elf64_Shdr, sh_entsize), Elf64_Xword{16})},
         "elf_object",
         Lookup::kDamaged},
        {{"string table link out of range", dynsym(offsetof(Elf64_Shdr, sh_link), Elf64_Word{3})},
         "elf_object",
         Lookup::kDamaged},
        {{"string table link to no string table",
          dynsym(offsetof(Elf64_Shdr, sh_link), Elf64_Word{0})},
         "elf_object",
         Lookup::kDamaged},
        {{"symbol table past the end",
          [](Image& i) {
              Put<Elf64_Off>(i.bytes,
                             ShdrAt(i, elf_test::kDynsymSection) + offsetof(Elf64_Shdr, sh_offset),
                             i.bytes.size() - 4);
          }},
         "elf_object",
         Lookup::kDamaged},
        {{"symbol table of a wrapping size",
          dynsym(offsetof(Elf64_Shdr, sh_size), ~Elf64_Xword{0})},
         "elf_object",
         Lookup::kDamaged},
        {{"another symbol's name past the string table",
          sym(elf_test::kFunction, offsetof(Elf64_Sym, st_name), Elf64_Word{0xFFFFFFF0u})},
         "elsewhere",
         Lookup::kDamaged},
        {{"an object outside every segment",
          sym(elf_test::kObject, offsetof(Elf64_Sym, st_value), Elf64_Addr{0x7FFFFFFF0000ull})},
         "elf_object",
         Lookup::kDamaged},
        {{"an object at a wrapping address",
          sym(elf_test::kObject, offsetof(Elf64_Sym, st_value), ~Elf64_Addr{0} - 4)},
         "elf_object",
         Lookup::kDamaged},
        {{"an object of no size",
          sym(elf_test::kObject, offsetof(Elf64_Sym, st_size), Elf64_Xword{0})},
         "elf_object",
         Lookup::kDamaged},
        {{"an object larger than allowed",
          sym(elf_test::kObject, offsetof(Elf64_Sym, st_size), Elf64_Xword{1} << 40)},
         "elf_object",
         Lookup::kDamaged},
        {{"an object whose segment lies past the end",
          [](Image& i) {
              Put<Elf64_Off>(
                  i.bytes,
                  elf_test::PhdrAt(i, elf_test::kLoadSegment) + offsetof(Elf64_Phdr, p_offset),
                  i.bytes.size());
          }},
         "elf_object",
         Lookup::kDamaged},
        {{"an object only referenced",
          sym(elf_test::kObject, offsetof(Elf64_Sym, st_shndx), Elf64_Section{SHN_UNDEF})},
         "elf_object",
         Lookup::kNotExported},
        {{"a local object", sym(elf_test::kObject, offsetof(Elf64_Sym, st_info),
                                static_cast<unsigned char>(ELF64_ST_INFO(STB_LOCAL, STT_OBJECT)))},
         "elf_object",
         Lookup::kNotExported},
        {{"whole", [](Image&) {}}, "elf_function", Lookup::kNotExported},
        {{"whole", [](Image&) {}}, "elsewhere", Lookup::kNotExported},
        {{"whole", [](Image&) {}}, "elf_zeroes", Lookup::kDamaged},
        {{"whole", [](Image&) {}}, "elf_obj", Lookup::kNotExported},
    };
    for (const auto& c : cases) {
        Image image = MakeImage();
        c.damage.damage(image);
        const auto found = elf::FindExportedObject(image.bytes, c.name, 1024);
        EXPECT_EQ(found.result, c.result) << c.damage.what << ", " << c.name;
        if (found.result == Lookup::kFound)
            EXPECT_EQ(AsText(found.bytes), elf_test::kObjectBytes + '\0') << c.damage.what;
        else
            EXPECT_TRUE(found.bytes.empty()) << c.damage.what;
    }
}

}  // namespace
