// The binary type-library format: a header, then tables of fixed-size records and one string
// table, all little-endian. A string reference is a byte offset into the string table, where
// each entry is a 32-bit length, that many UTF-8 bytes and a terminating zero; offset 0 is the
// empty string. Record ranges (first, count) index the tables named. Layouts are pinned below,
// because tlbc writes these bytes into modules that a later runtime reads.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "automation/types.h"

namespace automation::typelib::format {

static_assert(std::endian::native == std::endian::little,
              "records are copied as they lie in memory: the format is little-endian");

inline constexpr std::uint32_t kMagic = 0x424C5441;  // "ATLB"
inline constexpr std::uint16_t kFormatMajor = 1;
inline constexpr std::uint16_t kFormatMinor = 0;

// Anything larger is not a type library this runtime wrote.
inline constexpr std::uint64_t kMaxTotalSize = 64u * 1024 * 1024;

enum Table : std::uint32_t {
    kStrings = 0,  // count is the table's size in bytes
    kTypes,
    kFunctions,
    kParams,
    kEnumMembers,
    kImplemented,
    kDefaults,
    kTableCount,
};

struct TableRef {
    std::uint32_t offset;  // from the start of the blob
    std::uint32_t count;   // records (bytes for the string table)
};

struct Range {
    std::uint32_t first;
    std::uint32_t count;
};

struct FileHeader {
    std::uint32_t magic;
    std::uint16_t formatMajor;
    std::uint16_t formatMinor;
    std::uint32_t totalSize;   // bytes of the whole blob, header included
    std::uint32_t headerSize;  // sizeof(FileHeader)
    GUID guid;
    std::uint32_t lcid;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
    std::uint16_t libFlags;
    std::uint16_t reserved0;
    std::uint32_t name;  // string reference
    std::uint32_t help;  // string reference
    std::uint32_t reserved1;
    TableRef tables[kTableCount];
};
static_assert(sizeof(FileHeader) == 112);
static_assert(offsetof(FileHeader, guid) == 16);
static_assert(offsetof(FileHeader, name) == 44);
static_assert(offsetof(FileHeader, tables) == 56);

struct TypeRecord {
    std::uint8_t kind;    // TypeKind
    std::uint8_t base;    // BaseInterface
    std::uint16_t flags;  // type_flag::*
    GUID guid;
    std::uint32_t name;
    std::uint32_t help;
    Range functions;    // interfaces
    Range members;      // enumerations
    Range implemented;  // classes
};
static_assert(sizeof(TypeRecord) == 52);
static_assert(offsetof(TypeRecord, guid) == 4);
static_assert(offsetof(TypeRecord, functions) == 28);

struct FunctionRecord {
    std::int32_t dispid;
    std::uint16_t invkind;
    std::uint16_t flags;
    std::uint32_t name;
    std::uint32_t help;
    Range params;
};
static_assert(sizeof(FunctionRecord) == 24);

inline constexpr std::uint32_t kNoDefault = 0xFFFFFFFFu;

struct ParamRecord {
    std::uint32_t name;
    std::uint16_t flags;  // PARAMFLAG_*
    std::uint16_t vt;     // base VARTYPE
    std::uint8_t pointers;
    std::uint8_t reserved[3];
    std::uint32_t userType;      // type index for VT_USERDEFINED, else kNoType
    std::uint32_t defaultValue;  // index into the defaults table, else kNoDefault
};
static_assert(sizeof(ParamRecord) == 20);
static_assert(offsetof(ParamRecord, userType) == 12);

struct EnumMemberRecord {
    std::uint32_t name;
    std::uint32_t help;
    std::int32_t value;
};
static_assert(sizeof(EnumMemberRecord) == 12);

struct ImplementedRecord {
    std::uint32_t type;
    std::uint32_t flags;
};
static_assert(sizeof(ImplementedRecord) == 8);

struct DefaultRecord {
    std::uint16_t vt;
    std::uint16_t reserved;
    std::uint32_t text;  // string reference, for VT_BSTR
    std::int64_t value;  // the integer, or the bits of a double for VT_R4 / VT_R8
};
static_assert(sizeof(DefaultRecord) == 16);
static_assert(offsetof(DefaultRecord, value) == 8);

inline constexpr std::size_t kRecordSize[kTableCount] = {
    1,
    sizeof(TypeRecord),
    sizeof(FunctionRecord),
    sizeof(ParamRecord),
    sizeof(EnumMemberRecord),
    sizeof(ImplementedRecord),
    sizeof(DefaultRecord),
};

// Limits that keep every count within the fields of the platform's description records
// (cFuncs, cParams and oVft are 16-bit): (7 + 4000) slots of 8 bytes still fit a SHORT.
inline constexpr std::uint32_t kMaxFunctions = 4000;
inline constexpr std::uint32_t kMaxParams = 255;
inline constexpr std::uint32_t kMaxMembers = 0xFFFF;
inline constexpr std::uint32_t kMaxImplemented = 0xFFFF;
inline constexpr std::uint32_t kMaxTypes = 0xFFFF;

// Deepest pointer chain a parameter may declare (VARIANT** is the deepest an automation
// signature needs).
inline constexpr std::uint8_t kMaxPointers = 2;

}  // namespace automation::typelib::format
