// Damaged type libraries and damaged modules must all be refused with the documented codes,
// never read out of bounds. The valid blob comes from the test module's own resource; each case
// changes it in one place and hands it to LoadTypeLib as a file.
#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "automation/typelib_resource.h"
#include "format.h"
#include "test_support.h"

namespace typelib_test {
namespace {

namespace format = automation::typelib::format;

// Returns a fresh copy of the linked-in resource on every call, so a case may resize or overwrite
// its bytes without changing what the next case starts from.
Bytes ValidBlob() {
    return Bytes(automation_resource_TYPELIB_1,
                 automation_resource_TYPELIB_1 + automation_resource_TYPELIB_1_size);
}

// Copies the header out with memcpy because a byte buffer promises no alignment for FileHeader.
// There is no length check, so b must hold at least sizeof h bytes. The header is read anew on
// each call and so reflects damage already done to b.
format::FileHeader HeaderOf(const Bytes& b) {
    format::FileHeader h;
    std::memcpy(&h, b.data(), sizeof h);
    return h;
}

// Overwrites sizeof(T) bytes in host byte order. Callers spell T out so that the width is that of
// the field and not that of the literal: Put<std::uint16_t>(b, at, 2) writes two bytes, where a
// deduced int would also wipe the two after them.
template <class T>
void Put(Bytes& b, std::size_t offset, T value) {
    // A failed ASSERT leaves Put alone, not the test. The blob then stays as it was and the case
    // goes on to load it.
    ASSERT_LE(offset + sizeof value, b.size());
    std::memcpy(b.data() + offset, &value, sizeof value);
}

// Gives the byte offset of a record from the table's own offset in the header. The index is not
// compared with the table's count, so it must name a record that exists. Callers add offsetof to
// reach one field.
template <class Record>
std::size_t RecordAt(const Bytes& b, format::Table table, std::size_t index) {
    return HeaderOf(b).tables[table].offset + index * sizeof(Record);
}

// A string reference is a byte offset into the string table. It points at a 4-byte length,
// followed by the text and a zero byte, so the first character is at the returned offset + 4.
std::size_t StringAt(const Bytes& b, std::uint32_t ref) {
    return HeaderOf(b).tables[format::kStrings].offset + ref;
}

// Walks everything a client could ask of a library, so that a blob that loads is also safe to use.
void WalkEverything(ITypeLib* lib) {
    // No result is asserted in this walk. A failing call merely skips what depends on it, because
    // the point is to drive the reads, and descriptors that were obtained go back to the object
    // that handed them out.
    TLIBATTR* la = nullptr;
    if (SUCCEEDED(lib->GetLibAttr(&la)))
        lib->ReleaseTLibAttr(la);
    for (UINT t = 0; t < lib->GetTypeInfoCount(); ++t) {
        ComPtr<ITypeInfo> info;
        if (FAILED(lib->GetTypeInfo(t, info.put())))
            continue;
        TYPEATTR* a = nullptr;
        if (FAILED(info->GetTypeAttr(&a)))
            continue;
        for (UINT f = 0; f < a->cFuncs; ++f) {
            FUNCDESC* d = nullptr;
            if (SUCCEEDED(info->GetFuncDesc(f, &d))) {
                // Room for the member's name and up to seven parameter names. GetNames stores the
                // number it filled in n, and those strings belong to the caller, hence the loop
                // that frees them.
                BSTR names[8] = {};
                UINT n = 0;
                if (SUCCEEDED(info->GetNames(d->memid, names, 8, &n)))
                    for (UINT k = 0; k < n; ++k)
                        SysFreeString(names[k]);
                for (SHORT p = 0; p < d->cParams; ++p) {
                    const TYPEDESC* td = &d->lprgelemdescParam[p].tdesc;
                    // Each VT_PTR level points to the TYPEDESC it refers to, so the loop ends at
                    // the first level that is something else. VT_PTR, VT_PTR, VT_USERDEFINED takes
                    // two steps. A chain that led back to itself would hang here.
                    while (td->vt == VT_PTR)
                        td = td->lptdesc;
                    ComPtr<ITypeInfo> ref;
                    // hreftype shares a union with lptdesc, so it may be read only once vt says
                    // VT_USERDEFINED.
                    if (td->vt == VT_USERDEFINED)
                        info->GetRefTypeInfo(td->hreftype, ref.put());
                }
                info->ReleaseFuncDesc(d);
            }
        }
        // Constants and fields are fetched and released without a look inside; building the
        // descriptor is what reads the record.
        for (UINT v = 0; v < a->cVars; ++v) {
            VARDESC* d = nullptr;
            if (SUCCEEDED(info->GetVarDesc(v, &d)))
                info->ReleaseVarDesc(d);
        }
        for (UINT i = 0; i < a->cImplTypes; ++i) {
            HREFTYPE h = 0;
            ComPtr<ITypeInfo> ref;
            // An implemented type takes two steps: the index gives a handle, and the handle gives
            // the type information. Resolving the handle makes the library follow the reference
            // stored in the blob.
            if (SUCCEEDED(info->GetRefTypeOfImplType(i, &h)))
                info->GetRefTypeInfo(h, ref.put());
        }
        // Released last, because the counts in a bound the three loops above.
        info->ReleaseTypeAttr(a);
    }
}

// The bytes as a file for LoadTypeLib: an in-memory file, rewritten for each case.
class CaseFile {
  public:
    // The file has no name on disk and disappears with its descriptor. The check is an EXPECT
    // because a fatal assertion cannot be used in a constructor, so a failed creation shows up
    // again in Load.
    CaseFile() : fd_(memfd_create("typelib-case", MFD_CLOEXEC)) { EXPECT_GE(fd_, 0); }
    // The object owns the descriptor; a copy would close the same number twice.
    CaseFile(const CaseFile&) = delete;
    CaseFile& operator=(const CaseFile&) = delete;
    ~CaseFile() { close(fd_); }

    // Writes the bytes, loads them by path, walks the library if that succeeded, and then loads
    // the same bytes from memory and compares. The result of the load by path is what the tests
    // check.
    HRESULT Load(const Bytes& bytes) {
        // Writing at offset 0 does not shorten a file. Without the truncation a 3-byte case that
        // follows a full blob would still carry the old blob's tail.
        EXPECT_EQ(ftruncate(fd_, 0), 0);
        EXPECT_EQ(pwrite(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        // Local on purpose of lifetime: this reference is gone before the next call rewrites the
        // file underneath.
        ComPtr<ITypeLib> lib;
        // The qualification is needed because the member function Load hides the namespace's
        // function of that name. The path reopens the descriptor through /proc, so fd_ has to stay
        // open during the call.
        HRESULT hr = typelib_test::Load("/proc/self/fd/" + std::to_string(fd_), lib);
        if (SUCCEEDED(hr))
            WalkEverything(lib.get());
        // The size is tested first so that memcmp does not read past an input of 0 to 3 bytes.
        if (bytes.size() >= SELFMAG && std::memcmp(bytes.data(), ELFMAG, SELFMAG) == 0)
            return hr;  // a module file: its resource is what a module hands over in memory
        // The same bytes handed over in memory (a module's own resource) answer the same.
        static const std::uint8_t kNone = 0;
        ComPtr<ITypeLib> fromMemory;
        // data() of an empty vector may be null. Passing the address of kNone with size 0 keeps
        // the empty case a question of length and not of a null pointer.
        EXPECT_EQ(AutomationLoadTypeLibFromMemory(bytes.empty() ? &kNone : bytes.data(),
                                                  bytes.size(), fromMemory.put()),
                  hr);
        // The out pointer has to agree with the result: set after success, still null after a
        // refusal.
        EXPECT_EQ(static_cast<bool>(fromMemory), SUCCEEDED(hr));
        return hr;
    }

  private:
    int fd_;
};

// One row of the table: a label printed when the check fails, an edit applied in place to a valid
// blob, and the exact code expected afterwards.
struct BlobCase {
    const char* what;
    // A std::function and not a plain function pointer, since several edits capture the parameter
    // indexes.
    std::function<void(Bytes&)> damage;
    HRESULT hr;
};

TEST(CorruptTypeLibTest, EveryDamagedBlobIsRefused) {
    using FH = format::FileHeader;
    using TR = format::TypeRecord;
    using FR = format::FunctionRecord;
    using PR = format::ParamRecord;
    using IR = format::ImplementedRecord;
    using DR = format::DefaultRecord;
    // Record indexes in example.idl: type 0 ICalculator, 2 the class, 3 Mode; function 1 Scale,
    // whose parameters 3..7 are value, factor, mode, negate, result (Add's are 0..2).
    const std::size_t scaleFactor = 4, scaleMode = 5, scaleResult = 7;
    // The first three cases expect TYPE_E_UNSUPFORMAT, as the data cannot be taken for this format
    // at this version. The others are recognised and then found inconsistent, which is
    // TYPE_E_INVDATAREAD. An edit should break one rule only, or it no longer shows which check
    // refused it.
    const BlobCase cases[] = {
        {"too short for the magic", [](Bytes& b) { b.resize(3); }, TYPE_E_UNSUPFORMAT},
        {"wrong magic", [](Bytes& b) { b[0] = 'X'; }, TYPE_E_UNSUPFORMAT},
        {"newer format", [](Bytes& b) { Put<std::uint16_t>(b, offsetof(FH, formatMajor), 2); },
         TYPE_E_UNSUPFORMAT},
        {"cut inside the header", [](Bytes& b) { b.resize(60); }, TYPE_E_INVDATAREAD},
        {"cut inside the tables", [](Bytes& b) { b.resize(b.size() / 2); }, TYPE_E_INVDATAREAD},
        {"declared size beyond the data",
         [](Bytes& b) {
             // One byte too many is the smallest overshoot, so it catches a comparison that is off
             // by one.
             Put<std::uint32_t>(b, offsetof(FH, totalSize),
                                static_cast<std::uint32_t>(b.size() + 1));
         },
         TYPE_E_INVDATAREAD},
        {"declared size inside the header",
         [](Bytes& b) { Put<std::uint32_t>(b, offsetof(FH, totalSize), 8); }, TYPE_E_INVDATAREAD},
        {"header size", [](Bytes& b) { Put<std::uint32_t>(b, offsetof(FH, headerSize), 120); },
         TYPE_E_INVDATAREAD},
        {"reserved header field",
         [](Bytes& b) { Put<std::uint32_t>(b, offsetof(FH, reserved1), 1); }, TYPE_E_INVDATAREAD},
        {"unknown library flags",
         [](Bytes& b) { Put<std::uint16_t>(b, offsetof(FH, libFlags), 0x100); },
         TYPE_E_INVDATAREAD},
        {"table past the end",
         [](Bytes& b) {
             // A header table entry takes 8 bytes, the offset first and the count 4 bytes later.
             // This moves the offset to the very end of the data, so even the first record lies
             // outside.
             Put<std::uint32_t>(b, offsetof(FH, tables) + 8 * format::kTypes,
                                static_cast<std::uint32_t>(b.size()));
         },
         TYPE_E_INVDATAREAD},
        {"table over the header",
         [](Bytes& b) { Put<std::uint32_t>(b, offsetof(FH, tables) + 8 * format::kParams, 16); },
         TYPE_E_INVDATAREAD},
        {"record count that wraps 32 bits",
         [](Bytes& b) {
             // With records of s bytes, this count times s is 2^32 - s in 32 bits. Added to the
             // table's offset that wraps to a place before the table, which a 32-bit end check
             // would accept.
             Put<std::uint32_t>(b, offsetof(FH, tables) + 8 * format::kParams + 4, 0xFFFFFFFFu);
         },
         TYPE_E_INVDATAREAD},
        {"string table past the end",
         [](Bytes& b) {
             // The same trap by addition: an offset of 0x100 plus 0xFFFFFFF0 is 0xF0 in 32 bits,
             // which looks like an end well inside the blob.
             Put<std::uint32_t>(b, offsetof(FH, tables) + 8 * format::kStrings + 4, 0xFFFFFFF0u);
         },
         TYPE_E_INVDATAREAD},
        {"name reference out of range",
         [](Bytes& b) { Put<std::uint32_t>(b, offsetof(FH, name), 0xFFFFFFF0u); },
         TYPE_E_INVDATAREAD},
        {"string length past its table",
         [](Bytes& b) { Put<std::uint32_t>(b, StringAt(b, HeaderOf(b).name), 0x7FFFFFFFu); },
         TYPE_E_INVDATAREAD},
        {"string without its terminator",
         [](Bytes& b) {
             std::uint32_t ref = HeaderOf(b).name;
             std::uint32_t length;
             std::memcpy(&length, b.data() + StringAt(b, ref), 4);
             // The terminator follows the length field and the text. For a length of 7 the text
             // fills bytes 4 to 10 after the reference, and byte 11 is the zero replaced here.
             b[StringAt(b, ref) + 4 + length] = 'x';
         },
         TYPE_E_INVDATAREAD},
        {"string with a zero inside", [](Bytes& b) { b[StringAt(b, HeaderOf(b).name) + 5] = 0; },
         TYPE_E_INVDATAREAD},
        {"string that is not UTF-8", [](Bytes& b) { b[StringAt(b, HeaderOf(b).name) + 5] = 0xC0; },
         TYPE_E_INVDATAREAD},
        {"unknown type kind",
         [](Bytes& b) { b[RecordAt<TR>(b, format::kTypes, 0) + offsetof(TR, kind)] = 9; },
         TYPE_E_INVDATAREAD},
        {"unknown type flags",
         [](Bytes& b) {
             Put<std::uint16_t>(b, RecordAt<TR>(b, format::kTypes, 0) + offsetof(TR, flags),
                                0x8000);
         },
         TYPE_E_INVDATAREAD},
        {"enumeration with a base",
         [](Bytes& b) { b[RecordAt<TR>(b, format::kTypes, 3) + offsetof(TR, base)] = 2; },
         TYPE_E_INVDATAREAD},
        {"interface on no base",
         [](Bytes& b) { b[RecordAt<TR>(b, format::kTypes, 0) + offsetof(TR, base)] = 0; },
         TYPE_E_INVDATAREAD},
        {"functions out of range",
         [](Bytes& b) {
             // The functions field is a pair, first index and then count 4 bytes on. Here the
             // first index stays valid and the count runs past the table.
             Put<std::uint32_t>(b, RecordAt<TR>(b, format::kTypes, 0) + offsetof(TR, functions) + 4,
                                1000);
         },
         TYPE_E_INVDATAREAD},
        {"functions shared by two types",
         [](Bytes& b) {
             // Type 0's functions start at index 0, so type 1 now claims records that already
             // belong to another type, although its range lies inside the table.
             Put<std::uint32_t>(b, RecordAt<TR>(b, format::kTypes, 1) + offsetof(TR, functions), 0);
         },
         TYPE_E_INVDATAREAD},
        {"class with functions",
         [](Bytes& b) {
             Put<std::uint32_t>(b, RecordAt<TR>(b, format::kTypes, 2) + offsetof(TR, functions) + 4,
                                1);
         },
         TYPE_E_INVDATAREAD},
        {"unknown invoke kind",
         [](Bytes& b) {
             // The invoke kinds are single bits: 1 for a method, 2 for a getter, 4 and 8 for the
             // setters. The value 3 combines two of them and names no kind.
             Put<std::uint16_t>(b, RecordAt<FR>(b, format::kFunctions, 0) + offsetof(FR, invkind),
                                3);
         },
         TYPE_E_INVDATAREAD},
        {"parameters out of range",
         [](Bytes& b) {
             Put<std::uint32_t>(
                 b, RecordAt<FR>(b, format::kFunctions, 0) + offsetof(FR, params) + 4, 0xFFFFFFFFu);
         },
         TYPE_E_INVDATAREAD},
        {"unknown parameter type",
         [=](Bytes& b) {
             // VT_RECORD is a genuine VARTYPE, so this shows that the reader accepts a list of its
             // own and not whatever the enumeration defines.
             Put<std::uint16_t>(b, RecordAt<PR>(b, format::kParams, scaleFactor) + offsetof(PR, vt),
                                VT_RECORD);
         },
         TYPE_E_INVDATAREAD},
        {"pointer chain too deep",
         [=](Bytes& b) {
             // The pointer depth is a single byte, which is why it is assigned directly without
             // Put.
             b[RecordAt<PR>(b, format::kParams, scaleFactor) + offsetof(PR, pointers)] = 7;
         },
         TYPE_E_INVDATAREAD},
        {"unknown parameter flags",
         [=](Bytes& b) {
             Put<std::uint16_t>(
                 b, RecordAt<PR>(b, format::kParams, scaleFactor) + offsetof(PR, flags), 0x4000);
         },
         TYPE_E_INVDATAREAD},
        {"enumeration reference out of range",
         [=](Bytes& b) {
             Put<std::uint32_t>(
                 b, RecordAt<PR>(b, format::kParams, scaleMode) + offsetof(PR, userType), 77);
         },
         TYPE_E_INVDATAREAD},
        {"enumeration reference to an interface",
         [=](Bytes& b) {
             // Type 1 exists, so a range check passes. Only a look at the kind of the type
             // referred to can refuse it.
             Put<std::uint32_t>(
                 b, RecordAt<PR>(b, format::kParams, scaleMode) + offsetof(PR, userType), 1);
         },
         TYPE_E_INVDATAREAD},
        {"type reference on a built-in type",
         [=](Bytes& b) {
             // Type 3 is a real enumeration and the reference itself is good. What is wrong is
             // that factor has a built-in type, which leaves no room for a reference.
             Put<std::uint32_t>(
                 b, RecordAt<PR>(b, format::kParams, scaleFactor) + offsetof(PR, userType), 3);
         },
         TYPE_E_INVDATAREAD},
        {"retval before the last parameter",
         [=](Bytes& b) {
             // Parameter 3 is value, the first of Scale's five, while the result is parameter 7. A
             // retval is allowed in the last place only.
             Put<std::uint16_t>(b, RecordAt<PR>(b, format::kParams, 3) + offsetof(PR, flags),
                                PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
         },
         TYPE_E_INVDATAREAD},
        {"retval that is no pointer",
         [=](Bytes& b) {
             b[RecordAt<PR>(b, format::kParams, scaleResult) + offsetof(PR, pointers)] = 0;
         },
         TYPE_E_INVDATAREAD},
        {"default flag without a value",
         [=](Bytes& b) {
             // Only the index is reset. The parameter's flags still announce a default, so the two
             // fields contradict each other.
             Put<std::uint32_t>(
                 b, RecordAt<PR>(b, format::kParams, scaleFactor) + offsetof(PR, defaultValue),
                 format::kNoDefault);
         },
         TYPE_E_INVDATAREAD},
        {"default value out of range",
         [=](Bytes& b) {
             Put<std::uint32_t>(
                 b, RecordAt<PR>(b, format::kParams, scaleFactor) + offsetof(PR, defaultValue),
                 500);
         },
         TYPE_E_INVDATAREAD},
        {"unknown default kind",
         [](Bytes& b) {
             Put<std::uint16_t>(b, RecordAt<DR>(b, format::kDefaults, 0) + offsetof(DR, vt),
                                VT_DISPATCH);
         },
         TYPE_E_INVDATAREAD},
        {"integer default beyond its kind",
         [](Bytes& b) {
             // Both fields change together: VT_I2 ends at 32767, so 70000 does not fit. Cut to 16
             // bits it would quietly become 4464.
             Put<std::uint16_t>(b, RecordAt<DR>(b, format::kDefaults, 0) + offsetof(DR, vt), VT_I2);
             Put<std::int64_t>(b, RecordAt<DR>(b, format::kDefaults, 0) + offsetof(DR, value),
                               70000);
         },
         TYPE_E_INVDATAREAD},
        {"text default with a bad reference",
         [](Bytes& b) {
             // Describe's suffix is the one text default.
             for (std::uint32_t i = 0; i < HeaderOf(b).tables[format::kDefaults].count; ++i) {
                 std::size_t at = RecordAt<DR>(b, format::kDefaults, i);
                 // Looks at one byte only, which works because vt is the record's first field, is
                 // stored low byte first, and VT_BSTR is below 256. If no record matched, the blob
                 // would stay valid and the case would fail on S_OK.
                 if (b[at] == VT_BSTR)
                     Put<std::uint32_t>(b, at + offsetof(DR, text), 0xFFFFFF00u);
             }
         },
         TYPE_E_INVDATAREAD},
        {"class implementing an enumeration",
         [](Bytes& b) {
             Put<std::uint32_t>(b, RecordAt<IR>(b, format::kImplemented, 0) + offsetof(IR, type),
                                3);
         },
         TYPE_E_INVDATAREAD},
        {"class implementing a missing type",
         [](Bytes& b) {
             // The largest index there is: a check written as type + 1 <= count would wrap to 0
             // and let it through.
             Put<std::uint32_t>(b, RecordAt<IR>(b, format::kImplemented, 0) + offsetof(IR, type),
                                0xFFFFFFFFu);
         },
         TYPE_E_INVDATAREAD},
        {"records that nothing refers to",
         [](Bytes& b) {
             Put<std::uint32_t>(b, offsetof(FH, tables) + 8 * format::kImplemented + 4, 1);
         },
         TYPE_E_INVDATAREAD},
    };
    CaseFile file;
    // The undamaged blob has to load first. Otherwise the refusals below could come from something
    // other than the damage.
    ASSERT_EQ(file.Load(ValidBlob()), S_OK);
    for (const BlobCase& c : cases) {
        Bytes bytes = ValidBlob();
        c.damage(bytes);
        EXPECT_EQ(file.Load(bytes), c.hr) << c.what;
    }
}

// Tries each length from nothing to one byte short of the whole. Both codes are accepted because
// the answer depends on where the cut falls: 3 bytes are too few for the magic, while 60 bytes
// have the magic but not the whole header.
TEST(CorruptTypeLibTest, EveryCutOfTheBlobIsRefused) {
    CaseFile file;
    Bytes valid = ValidBlob();
    for (std::size_t size = 0; size < valid.size(); ++size) {
        // A separate copy of the exact length, not a shrunk valid. Reading beyond the cut then
        // leaves the vector's contents, where a memory checker can notice it.
        Bytes cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size));
        HRESULT hr = file.Load(cut);
        EXPECT_TRUE(hr == TYPE_E_INVDATAREAD || hr == TYPE_E_UNSUPFORMAT)
            << size << " " << std::hex << hr;
    }
}

TEST(CorruptTypeLibTest, FlippedBytesNeverBreakTheReader) {
    // A changed byte may still describe a valid library; either way nothing reads out of bounds
    // (the sanitizer and memcheck runs watch that) and a library that loads can be walked.
    CaseFile file;
    Bytes valid = ValidBlob();
    for (std::size_t i = 0; i < valid.size(); ++i) {
        // 0x01 makes a small change such as 8 to 9, 0x80 a large one such as 0x05 to 0x85, and
        // 0xFF inverts the byte, 0x05 to 0xFA. Starting from valid again each time keeps the
        // damage to one byte.
        for (std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
            Bytes bytes = valid;
            bytes[i] ^= mask;
            HRESULT hr = file.Load(bytes);
            // Any other code fails the test, including one that reports a different kind of
            // trouble. The walk of a library that loads has already happened inside Load.
            EXPECT_TRUE(hr == S_OK || hr == TYPE_E_INVDATAREAD || hr == TYPE_E_UNSUPFORMAT) << i;
        }
    }
}

// ---- Damaged modules -----------------------------------------------------------------------

struct ElfCase {
    const char* what;
    std::function<void(Bytes&)> damage;
    HRESULT hr;
};

// Needs at least sizeof h bytes. The damage functions call it while the header is still intact.
Elf64_Ehdr ElfHeader(const Bytes& b) {
    Elf64_Ehdr h;
    std::memcpy(&h, b.data(), sizeof h);
    return h;
}

// Assumes that entries are sizeof(Elf64_Shdr) apart and does no bounds check, so it must run
// before an edit touches e_shoff and with an index below e_shnum.
Elf64_Shdr Section(const Bytes& b, std::size_t index) {
    Elf64_Shdr s;
    std::memcpy(&s, b.data() + ElfHeader(b).e_shoff + index * sizeof s, sizeof s);
    return s;
}

std::size_t DynsymIndex(const Bytes& b) {
    for (std::size_t i = 0; i < ElfHeader(b).e_shnum; ++i)
        if (Section(b, i).sh_type == SHT_DYNSYM)
            return i;
    // FAIL cannot be used in a function that returns a value, so the failure is recorded and the
    // search answers 0, the index of the reserved null section.
    ADD_FAILURE() << "no .dynsym";
    return 0;
}

// The file offset of the resource's entry in .dynsym.
std::size_t ResourceSymbol(const Bytes& b) {
    Elf64_Shdr dynsym = Section(b, DynsymIndex(b));
    // sh_link of a dynamic symbol table is the section index of the string table that holds its
    // names.
    Elf64_Shdr strtab = Section(b, dynsym.sh_link);
    for (std::size_t at = dynsym.sh_offset;
         at + sizeof(Elf64_Sym) <= dynsym.sh_offset + dynsym.sh_size; at += sizeof(Elf64_Sym)) {
        Elf64_Sym sym;
        std::memcpy(&sym, b.data() + at, sizeof sym);
        // st_name is an offset into that string table. strcmp trusts the terminator found there,
        // which holds for the intact module this is called on.
        const char* name = reinterpret_cast<const char*>(b.data() + strtab.sh_offset + sym.st_name);
        if (std::strcmp(name, AUTOMATION_TYPELIB_RESOURCE_SYMBOL) == 0)
            return at;
    }
    ADD_FAILURE() << "no resource symbol";
    return 0;
}

TEST(CorruptModuleTest, EveryDamagedModuleIsRefused) {
    // A third code appears here: TYPE_E_CANTLOADLIBRARY, for a module that is well formed but
    // offers no resource. Of the wrapping cases, an e_shoff of 2^64 - 64 plus one 64-byte section
    // header sums to 0, so an unchecked addition would pass.
    const ElfCase cases[] = {
        {"32-bit", [](Bytes& b) { b[EI_CLASS] = ELFCLASS32; }, TYPE_E_UNSUPFORMAT},
        {"big-endian", [](Bytes& b) { b[EI_DATA] = ELFDATA2MSB; }, TYPE_E_UNSUPFORMAT},
        {"cut inside the ELF header", [](Bytes& b) { b.resize(40); }, TYPE_E_INVDATAREAD},
        {"cut before the section headers", [](Bytes& b) { b.resize(ElfHeader(b).e_shoff + 10); },
         TYPE_E_INVDATAREAD},
        {"section headers past the end",
         [](Bytes& b) { Put<Elf64_Off>(b, offsetof(Elf64_Ehdr, e_shoff), b.size() - 8); },
         TYPE_E_INVDATAREAD},
        {"section headers at a wrapping offset",
         [](Bytes& b) { Put<Elf64_Off>(b, offsetof(Elf64_Ehdr, e_shoff), ~Elf64_Off{0} - 63); },
         TYPE_E_INVDATAREAD},
        {"section header size",
         [](Bytes& b) { Put<Elf64_Half>(b, offsetof(Elf64_Ehdr, e_shentsize), 32); },
         TYPE_E_INVDATAREAD},
        {"program headers past the end",
         [](Bytes& b) { Put<Elf64_Off>(b, offsetof(Elf64_Ehdr, e_phoff), b.size()); },
         TYPE_E_INVDATAREAD},
        {"no program headers",
         [](Bytes& b) { Put<Elf64_Half>(b, offsetof(Elf64_Ehdr, e_phnum), 0); },
         TYPE_E_INVDATAREAD},
        {"symbol table past the end",
         [](Bytes& b) {
             // The file offset of the .dynsym section header itself, worked out before the write
             // below changes it.
             std::size_t at = ElfHeader(b).e_shoff + DynsymIndex(b) * sizeof(Elf64_Shdr);
             // The table still begins inside the file, 4 bytes before its end, but not even one
             // symbol fits there.
             Put<Elf64_Off>(b, at + offsetof(Elf64_Shdr, sh_offset), b.size() - 4);
         },
         TYPE_E_INVDATAREAD},
        {"symbol table of a wrapping size",
         [](Bytes& b) {
             std::size_t at = ElfHeader(b).e_shoff + DynsymIndex(b) * sizeof(Elf64_Shdr);
             // The size is 2^64 - 1, so offset + size wraps to offset - 1, a value inside the
             // file.
             Put<Elf64_Xword>(b, at + offsetof(Elf64_Shdr, sh_size), ~Elf64_Xword{0});
         },
         TYPE_E_INVDATAREAD},
        {"string table link out of range",
         [](Bytes& b) {
             std::size_t at = ElfHeader(b).e_shoff + DynsymIndex(b) * sizeof(Elf64_Shdr);
             Put<Elf64_Word>(b, at + offsetof(Elf64_Shdr, sh_link), 0xFFFF);
         },
         TYPE_E_INVDATAREAD},
        {"symbol name past the string table",
         [](Bytes& b) {
             // The entry is found by its name first; the arguments are evaluated before Put
             // overwrites st_name.
             Put<Elf64_Word>(b, ResourceSymbol(b) + offsetof(Elf64_Sym, st_name), 0xFFFFFFF0u);
         },
         TYPE_E_INVDATAREAD},
        {"symbol outside every segment",
         [](Bytes& b) {
             // st_value is a virtual address and has a place in the file only through a load
             // segment that covers it. No segment of this module reaches this high.
             Put<Elf64_Addr>(b, ResourceSymbol(b) + offsetof(Elf64_Sym, st_value),
                             0x7FFFFFFF0000ull);
         },
         TYPE_E_INVDATAREAD},
        {"symbol address that wraps",
         [](Bytes& b) {
             // The address is 2^64 - 9. With a size of 100 the end wraps to 91, below the start.
             Put<Elf64_Addr>(b, ResourceSymbol(b) + offsetof(Elf64_Sym, st_value),
                             ~Elf64_Addr{0} - 8);
         },
         TYPE_E_INVDATAREAD},
        {"symbol larger than a type library may be",
         [](Bytes& b) {
             // The constant is widened before the shift, since shifting a 32-bit int by 40 is
             // undefined.
             Put<Elf64_Xword>(b, ResourceSymbol(b) + offsetof(Elf64_Sym, st_size),
                              Elf64_Xword{1} << 40);
         },
         TYPE_E_INVDATAREAD},
        {"symbol of no size",
         [](Bytes& b) { Put<Elf64_Xword>(b, ResourceSymbol(b) + offsetof(Elf64_Sym, st_size), 0); },
         TYPE_E_INVDATAREAD},
        {"symbol only referenced, not defined",
         [](Bytes& b) {
             // An undefined entry is an import, not damage, so the module counts as one without a
             // resource and the code differs from the cases above.
             Put<Elf64_Section>(b, ResourceSymbol(b) + offsetof(Elf64_Sym, st_shndx), SHN_UNDEF);
         },
         TYPE_E_CANTLOADLIBRARY},
        {"no resource of that name",
         [](Bytes& b) {
             // Every spelling of the name with its terminator, in .dynstr and .strtab alike.
             std::string name(AUTOMATION_TYPELIB_RESOURCE_SYMBOL,
                              sizeof AUTOMATION_TYPELIB_RESOURCE_SYMBOL);
             // The pattern includes the terminating zero, so size() - 2 is the name's last letter.
             // Replacing one letter keeps the length, and with it the offsets of the other
             // strings. The search resumes at the same place, which no longer matches.
             int renamed = 0;
             for (auto at = b.begin();
                  (at = std::search(at, b.end(), name.begin(), name.end())) != b.end(); ++renamed)
                 *(at + static_cast<std::ptrdiff_t>(name.size()) - 2) = '2';
             // Without a replacement the module would still load, so this tells a useless edit
             // from a reader that ignores the name.
             ASSERT_GT(renamed, 0);
         },
         TYPE_E_CANTLOADLIBRARY},
        {"no dynamic symbol table",
         [](Bytes& b) {
             std::size_t at = ElfHeader(b).e_shoff + DynsymIndex(b) * sizeof(Elf64_Shdr);
             // The symbols stay where they are. Only the type by which a dynamic symbol table is
             // recognised has gone.
             Put<Elf64_Word>(b, at + offsetof(Elf64_Shdr, sh_type), SHT_PROGBITS);
         },
         TYPE_E_CANTLOADLIBRARY},
        {"resource bytes damaged",
         [](Bytes& b) {
             // The module itself is left intact and the blob inside it is found by its magic. The
             // two bytes written make the declared size at least 65535, more than the symbol
             // covers.
             std::string magic = "ATLB";
             auto at = std::search(b.begin(), b.end(), magic.begin(), magic.end());
             ASSERT_NE(at, b.end());
             *(at + 8) = 0xFF;  // the declared size, low byte
             *(at + 9) = 0xFF;
         },
         TYPE_E_INVDATAREAD},
    };
    CaseFile file;
    Bytes module = ReadBytes(EXAMPLE_MODULE);
    // Stops on a missing or truncated module before a damage function computes offsets from its
    // headers.
    ASSERT_GT(module.size(), 4096u);
    // As with the blobs, the intact module has to load before a refusal means something.
    ASSERT_EQ(file.Load(module), S_OK);
    for (const ElfCase& c : cases) {
        Bytes bytes = module;
        c.damage(bytes);
        EXPECT_EQ(file.Load(bytes), c.hr) << c.what;
    }
}

}  // namespace
}  // namespace typelib_test
