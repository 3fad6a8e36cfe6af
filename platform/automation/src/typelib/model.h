// The in-memory description of a type library: what tlbc builds from the interface definition,
// what the writer serializes and what the reader hands back after validating a blob. Strings
// are UTF-8; identifiers are ASCII. Indexes refer to Library::types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automation/interfaces.h"

namespace automation::typelib {

enum class TypeKind : std::uint8_t { Enum = 0, Interface = 1, CoClass = 2 };

// What an interface derives from; enums and classes have no base.
enum class BaseInterface : std::uint8_t { None = 0, IUnknown = 1, IDispatch = 2 };

// Type attributes as written in the interface definition.
namespace type_flag {
inline constexpr std::uint16_t kDual = 0x01;
inline constexpr std::uint16_t kOleAutomation = 0x02;
inline constexpr std::uint16_t kNonExtensible = 0x04;
inline constexpr std::uint16_t kHidden = 0x08;
inline constexpr std::uint16_t kRestricted = 0x10;
inline constexpr std::uint16_t kNonCreatable = 0x20;
inline constexpr std::uint16_t kAppObject = 0x40;
inline constexpr std::uint16_t kAll = 0x7F;
}  // namespace type_flag

inline constexpr std::uint32_t kNoType = 0xFFFFFFFFu;

// A parameter's type: a base VARTYPE under `pointers` levels of indirection. IDispatch* and
// IUnknown* are the base types VT_DISPATCH and VT_UNKNOWN (the interface pointer is the value).
// VT_USERDEFINED names an enumeration of the same library by its index in `userType`.
struct TypeRef {
    VARTYPE vt = VT_EMPTY;
    std::uint8_t pointers = 0;
    std::uint32_t userType = kNoType;

    friend bool operator==(const TypeRef&, const TypeRef&) = default;
};

// A parameter's default value. `vt` is VT_BSTR for text (in `text`), VT_R4/VT_R8 for a real
// (in `real`), otherwise an integer kind (VT_I2, VT_I4, VT_I8, VT_UI1, VT_BOOL) in `integer`.
struct DefaultValue {
    VARTYPE vt = VT_I4;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;

    friend bool operator==(const DefaultValue&, const DefaultValue&) = default;
};

struct Param {
    std::string name;
    TypeRef type;
    std::uint16_t flags = 0;  // PARAMFLAG_FIN, _FOUT, _FRETVAL, _FOPT, _FHASDEFAULT
    std::optional<DefaultValue> defaultValue;

    friend bool operator==(const Param&, const Param&) = default;
};

struct Function {
    std::string name;
    std::string help;
    std::int32_t dispid = 0;
    std::uint16_t invkind = INVOKE_FUNC;  // INVOKEKIND
    std::uint16_t flags = 0;              // FUNCFLAG_FHIDDEN, FUNCFLAG_FRESTRICTED
    std::vector<Param> params;            // in declaration order, the retval (if any) last

    friend bool operator==(const Function&, const Function&) = default;
};

struct EnumMember {
    std::string name;
    std::string help;
    std::int32_t value = 0;

    friend bool operator==(const EnumMember&, const EnumMember&) = default;
};

// An interface that a class implements.
struct Implemented {
    std::uint32_t type = kNoType;  // index of an interface of the library
    std::uint32_t flags = 0;       // IMPLTYPEFLAG_FDEFAULT, ...

    friend bool operator==(const Implemented&, const Implemented&) = default;
};

struct Type {
    TypeKind kind = TypeKind::Interface;
    std::string name;
    std::string help;
    GUID guid = GUID_NULL;
    std::uint16_t flags = 0;  // type_flag::*
    BaseInterface base = BaseInterface::None;
    std::vector<Function> functions;       // interfaces
    std::vector<EnumMember> members;       // enumerations
    std::vector<Implemented> implemented;  // classes

    friend bool operator==(const Type&, const Type&) = default;
};

struct Library {
    std::string name;
    std::string help;
    GUID guid = GUID_NULL;
    std::uint32_t lcid = 0;
    std::uint16_t majorVersion = 0;
    std::uint16_t minorVersion = 0;
    std::uint16_t libFlags = 0;  // LIBFLAG_*
    std::vector<Type> types;     // in the order written

    friend bool operator==(const Library&, const Library&) = default;
};

}  // namespace automation::typelib
