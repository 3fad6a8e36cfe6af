/*
 * Turns the bytes of a type library into a Library and refuses the blob at the first rule it
 * breaks. The header and table bounds are checked first, because every later record and string
 * lookup relies on them. The types are then walked in order, each pulling in its functions, their
 * parameters and default values, while shared counters make sure that the records are used in
 * sequence and none is left over. A failed check throws from any depth, and ReadTypeLib turns that
 * into a result code and a reason.
 */
#include "reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

#include "automation/utf.h"
#include "format.h"

namespace automation::typelib {
namespace {

// Carries a failure from any depth of the walk to ReadTypeLib. `reason` is a bare pointer that is
// not freed, so it must point to text that outlives the throw, such as a string literal.
struct Invalid {
    HRESULT hr;
    const char* reason;
};

[[noreturn]] void Fail(const char* reason) {
    throw Invalid{TYPE_E_INVDATAREAD, reason};
}

// Good for one Read(): the call narrows `blob_`, advances `next_` and spends `stringBudget_`, so
// each blob needs a fresh Reader.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> blob) : blob_(blob) {}

    Library Read() {
        // The magic is tested before the length, so foreign data is an unsupported format while a
        // cut-off library is damaged: ten bytes that start with the magic give TYPE_E_INVDATAREAD.
        if (!HasTypeLibMagic(blob_))
            throw Invalid{TYPE_E_UNSUPFORMAT, "not a type library"};
        if (blob_.size() < sizeof(format::FileHeader))
            Fail("shorter than its header");
        // Copied rather than cast, because the blob may start at any alignment. Record and String
        // do the same.
        std::memcpy(&header_, blob_.data(), sizeof header_);
        if (header_.formatMajor != format::kFormatMajor)
            throw Invalid{TYPE_E_UNSUPFORMAT, "format version not supported"};
        if (header_.headerSize != sizeof(format::FileHeader))
            Fail("header size");
        // The blob may be longer than the declared size, but never shorter.
        if (header_.totalSize < sizeof(format::FileHeader) || header_.totalSize > blob_.size() ||
            header_.totalSize > format::kMaxTotalSize)
            Fail("declared size does not match the data");
        if (header_.reserved0 != 0 || header_.reserved1 != 0)
            Fail("reserved header fields set");
        // Drops the bytes after the declared size, so that the bounds below are measured against
        // the library itself.
        blob_ = blob_.first(header_.totalSize);
        // A blob of 1,000 bytes may yield at most about 16 * 1,000 + 1,048,576 = 1,064,576 bytes
        // of text.
        stringBudget_ = 16 * std::uint64_t{header_.totalSize} + (1u << 20);
        for (std::uint32_t t = 0; t < format::kTableCount; ++t) {
            const format::TableRef& table = header_.tables[t];
            // The sum is 64-bit because a 32-bit count times the record size can overflow. Three
            // type records at offset 112 end at 112 + 3 * 52 = 268. Even an empty table needs an
            // offset from 112 up to the size of the blob.
            std::uint64_t end =
                std::uint64_t{table.offset} + std::uint64_t{table.count} * format::kRecordSize[t];
            if (table.offset < sizeof(format::FileHeader) || end > blob_.size())
                Fail("table out of bounds");
        }
        if (Count(format::kTypes) > format::kMaxTypes)
            Fail("too many types");

        Library lib;
        lib.guid = header_.guid;
        lib.lcid = header_.lcid;
        lib.majorVersion = header_.majorVersion;
        lib.minorVersion = header_.minorVersion;
        lib.libFlags = header_.libFlags;
        if (lib.libFlags &
            ~(LIBFLAG_FRESTRICTED | LIBFLAG_FCONTROL | LIBFLAG_FHIDDEN | LIBFLAG_FHASDISKIMAGE))
            Fail("unknown library flags");
        // String reads through the string table's offset and count, so it may be called only after
        // the table loop above.
        lib.name = String(header_.name);
        lib.help = String(header_.help);

        // Kinds first: parameters and classes refer to types by index.
        std::uint32_t typeCount = Count(format::kTypes);
        // All type records are copied before any is interpreted, so a parameter or class may refer
        // to a type that comes later in the table.
        std::vector<format::TypeRecord> types(typeCount);
        for (std::uint32_t i = 0; i < typeCount; ++i)
            types[i] = Record<format::TypeRecord>(format::kTypes, i);
        lib.types.reserve(typeCount);
        for (const format::TypeRecord& r : types)
            lib.types.push_back(TypeOf(r, types));
        // Ranges start at 0 and leave no gaps, so a counter equal to its table's count proves that
        // each record was used once. Strings are left out because records may share them.
        if (next_[format::kFunctions] != Count(format::kFunctions) ||
            next_[format::kParams] != Count(format::kParams) ||
            next_[format::kEnumMembers] != Count(format::kEnumMembers) ||
            next_[format::kImplemented] != Count(format::kImplemented) ||
            next_[format::kDefaults] != Count(format::kDefaults))
            Fail("records that nothing refers to");
        return lib;
    }

  private:
    std::uint32_t Count(format::Table t) const { return header_.tables[t].count; }

    template <class R>
    R Record(format::Table t, std::uint32_t index) const {
        // Bounds were checked for the whole table; index < count is the caller's check.
        R r;
        std::memcpy(&r, blob_.data() + header_.tables[t].offset + std::size_t{index} * sizeof(R),
                    sizeof r);
        return r;
    }

    // Records are laid out in the order that refers to them, each used once: a range must start
    // where the previous one ended. That also bounds the work to the size of the blob.
    void TakeRange(format::Range range, format::Table t, std::uint32_t limit, const char* what) {
        // An empty range must still give the current position: once functions 0 to 4 are taken, a
        // type without functions needs `first` = 5. The end is summed in 64 bits so that a huge
        // count cannot wrap past the check.
        if (range.first != next_[t] || std::uint64_t{range.first} + range.count > Count(t))
            Fail(what);
        if (range.count > limit)
            Fail(what);
        // Advances only after both checks, and tells the next range of this table where it has to
        // start.
        next_[t] += range.count;
    }

    std::string String(std::uint32_t ref) {
        const format::TableRef& table = header_.tables[format::kStrings];
        std::uint64_t size = table.count;
        // The four length bytes must lie inside the table before they are read. Offset 0 gets no
        // special treatment, so even a library with empty names needs an entry there.
        if (std::uint64_t{ref} + 4 > size)
            Fail("string reference out of range");
        std::uint32_t length = 0;
        std::memcpy(&length, blob_.data() + table.offset + ref, 4);
        // The extra 1 is the terminating zero. With `ref` 8 and length 3, the text fills bytes 12
        // to 14 and the zero is byte 15, so the table must hold at least 16 bytes.
        if (std::uint64_t{ref} + 4 + length + 1 > size)
            Fail("string runs past its table");
        const char* text = reinterpret_cast<const char*>(blob_.data() + table.offset + ref + 4);
        std::string_view s(text, length);
        if (text[length] != '\0')
            Fail("string without terminator");
        // A zero inside the text would make it end early for code that reads up to the terminator.
        if (s.find('\0') != std::string_view::npos)
            Fail("string with an embedded zero");
        if (!IsValidUtf8(s))
            Fail("string is not UTF-8");
        // Strings are shared between records; bound the copies a hostile blob could ask for.
        stringBudget_ -= std::min<std::uint64_t>(stringBudget_, length);
        // The subtraction stops at zero instead of wrapping. A non-empty string that uses up the
        // last of the budget is refused, while empty strings still pass.
        if (stringBudget_ == 0 && length != 0)
            Fail("strings repeated beyond any real library");
        return std::string(s);
    }

    // The types a parameter may have, before pointers are counted. ParamOf adds further rules for
    // VT_VOID and VT_USERDEFINED.
    static bool IsParamType(VARTYPE vt) {
        switch (vt) {
            case VT_I2:
            case VT_I4:
            case VT_I8:
            case VT_R4:
            case VT_R8:
            case VT_BSTR:
            case VT_VARIANT:
            case VT_BOOL:
            case VT_UI1:
            case VT_DISPATCH:
            case VT_UNKNOWN:
            case VT_VOID:
            case VT_USERDEFINED:
                return true;
            default:
                return false;
        }
    }

    Type TypeOf(const format::TypeRecord& r, const std::vector<format::TypeRecord>& types) {
        Type t;
        // Kind and base are range-checked before the casts below, so the enums hold only values
        // they declare.
        if (r.kind > static_cast<std::uint8_t>(TypeKind::CoClass))
            Fail("unknown type kind");
        if (r.base > static_cast<std::uint8_t>(BaseInterface::IDispatch))
            Fail("unknown base interface");
        if (r.flags & ~type_flag::kAll)
            Fail("unknown type flags");
        t.kind = static_cast<TypeKind>(r.kind);
        t.base = static_cast<BaseInterface>(r.base);
        t.flags = r.flags;
        t.guid = r.guid;
        t.name = String(r.name);
        t.help = String(r.help);
        bool isInterface = t.kind == TypeKind::Interface;
        // Holds both ways: an interface must name a base, and an enum or class must not.
        if (isInterface != (t.base != BaseInterface::None))
            Fail("base interface does not fit the kind");
        if ((t.flags & type_flag::kDual) && t.base != BaseInterface::IDispatch)
            Fail("dual interface not on IDispatch");
        // Only the counts are tested here. The ranges a kind cannot use still go through
        // TakeRange, so their `first` must be in step too.
        if ((!isInterface && r.functions.count) || (t.kind != TypeKind::Enum && r.members.count) ||
            (t.kind != TypeKind::CoClass && r.implemented.count))
            Fail("records that the type's kind cannot have");
        TakeRange(r.functions, format::kFunctions, format::kMaxFunctions, "function range");
        TakeRange(r.members, format::kEnumMembers, format::kMaxMembers, "member range");
        TakeRange(r.implemented, format::kImplemented, format::kMaxImplemented, "interface range");

        // TakeRange has already placed the whole range inside its table, which is the check that
        // Record leaves to its caller.
        for (std::uint32_t i = 0; i < r.functions.count; ++i)
            t.functions.push_back(FunctionOf(
                Record<format::FunctionRecord>(format::kFunctions, r.functions.first + i), types));
        for (std::uint32_t i = 0; i < r.members.count; ++i) {
            auto m = Record<format::EnumMemberRecord>(format::kEnumMembers, r.members.first + i);
            t.members.push_back({String(m.name), String(m.help), m.value});
        }
        for (std::uint32_t i = 0; i < r.implemented.count; ++i) {
            auto m =
                Record<format::ImplementedRecord>(format::kImplemented, r.implemented.first + i);
            // The index is tested before it is used for the lookup. The kind comes from the raw
            // records, since the referenced type may not be in `lib.types` yet.
            if (m.type >= types.size() ||
                types[m.type].kind != static_cast<std::uint8_t>(TypeKind::Interface))
                Fail("class implements something that is not an interface");
            if (m.flags & ~std::uint32_t{0xF})
                Fail("unknown implemented-interface flags");
            t.implemented.push_back({m.type, m.flags});
        }
        return t;
    }

    Function FunctionOf(const format::FunctionRecord& r,
                        const std::vector<format::TypeRecord>& types) {
        Function f;
        // Compared value by value, not as a mask, so a combination such as get with put (2 | 4 =
        // 6) is refused.
        if (r.invkind != INVOKE_FUNC && r.invkind != INVOKE_PROPERTYGET &&
            r.invkind != INVOKE_PROPERTYPUT && r.invkind != INVOKE_PROPERTYPUTREF)
            Fail("unknown invoke kind");
        if (r.flags & ~(FUNCFLAG_FHIDDEN | FUNCFLAG_FRESTRICTED))
            Fail("unknown function flags");
        f.dispid = r.dispid;
        f.invkind = r.invkind;
        f.flags = r.flags;
        f.name = String(r.name);
        f.help = String(r.help);
        // Parameter ranges follow the order of the functions across all types: if the first
        // function takes parameters 0 and 1, the next one must start at 2.
        TakeRange(r.params, format::kParams, format::kMaxParams, "parameter range");
        for (std::uint32_t i = 0; i < r.params.count; ++i) {
            auto p = Record<format::ParamRecord>(format::kParams, r.params.first + i);
            Param param = ParamOf(p, types);
            // This also limits a function to one retval, since two cannot both be last.
            if ((param.flags & PARAMFLAG_FRETVAL) && i + 1 != r.params.count)
                Fail("retval is not the last parameter");
            f.params.push_back(std::move(param));
        }
        return f;
    }

    Param ParamOf(const format::ParamRecord& r, const std::vector<format::TypeRecord>& types) {
        constexpr std::uint16_t kKnown = PARAMFLAG_FIN | PARAMFLAG_FOUT | PARAMFLAG_FRETVAL |
                                         PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
        Param p;
        if (r.flags & ~kKnown)
            Fail("unknown parameter flags");
        if (r.reserved[0] || r.reserved[1] || r.reserved[2])
            Fail("reserved parameter fields set");
        if (!IsParamType(r.vt))
            Fail("unknown parameter type");
        if (r.pointers > format::kMaxPointers)
            Fail("too many pointers");
        // VT_VOID is accepted only behind a pointer, as in void*.
        if (r.vt == VT_VOID && r.pointers == 0)
            Fail("void parameter");
        // An enumeration parameter needs a valid index, and any other type must carry exactly
        // kNoType, so `userType` never holds a stray value.
        if (r.vt == VT_USERDEFINED) {
            if (r.userType >= types.size() ||
                types[r.userType].kind != static_cast<std::uint8_t>(TypeKind::Enum))
                Fail("parameter refers to a type that is not an enumeration");
        } else if (r.userType != kNoType) {
            Fail("type reference on a built-in type");
        }
        if ((r.flags & PARAMFLAG_FRETVAL) && (r.pointers == 0 || !(r.flags & PARAMFLAG_FOUT)))
            Fail("retval is not an [out] pointer");
        bool hasDefault = r.flags & PARAMFLAG_FHASDEFAULT;
        // The flag and the index must agree both ways, so `flags` can be relied on to tell whether
        // `defaultValue` is set.
        if (hasDefault != (r.defaultValue != format::kNoDefault))
            Fail("default flag and value disagree");
        p.name = String(r.name);
        p.flags = r.flags;
        p.type = {r.vt, r.pointers, r.userType};
        if (hasDefault) {
            // The same rule as TakeRange, for a single record: defaults are used in parameter
            // order, each once.
            if (r.defaultValue != next_[format::kDefaults] ||
                r.defaultValue >= Count(format::kDefaults))
                Fail("default value out of range");
            ++next_[format::kDefaults];
            p.defaultValue =
                DefaultOf(Record<format::DefaultRecord>(format::kDefaults, r.defaultValue));
        }
        return p;
    }

    DefaultValue DefaultOf(const format::DefaultRecord& r) {
        DefaultValue d;
        d.vt = r.vt;
        if (r.reserved != 0)
            Fail("reserved default fields set");
        // Used by the integer kinds. It also demands a zero text reference, so a record cannot
        // carry both a number and a string.
        auto within = [&](std::int64_t low, std::int64_t high) {
            if (r.value < low || r.value > high || r.text != 0)
                Fail("default value out of its type's range");
            d.integer = r.value;
        };
        switch (r.vt) {
            case VT_I2:
                within(-32768, 32767);
                break;
            // Takes any 16-bit value, not only 0 and -1.
            case VT_BOOL:
                within(-32768, 32767);
                break;
            case VT_UI1:
                within(0, 255);
                break;
            case VT_I4:
                within(std::numeric_limits<std::int32_t>::min(),
                       std::numeric_limits<std::int32_t>::max());
                break;
            case VT_I8:
                // Every 64-bit value fits, so only the text reference can fail here.
                within(std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max());
                break;
            case VT_R4:
            case VT_R8:
                if (r.text != 0)
                    Fail("text on a numeric default");
                // VT_R4 defaults are stored as the bits of a double too, so both kinds are read
                // alike and any bit pattern is accepted.
                d.real = std::bit_cast<double>(r.value);
                break;
            case VT_BSTR:
                if (r.value != 0)
                    Fail("number on a text default");
                d.text = String(r.text);
                break;
            default:
                Fail("unknown default value type");
        }
        return d;
    }

    std::span<const std::uint8_t> blob_;
    format::FileHeader header_{};
    // For each table, the index of the first record not yet taken; advanced by TakeRange and
    // ParamOf and compared with the counts at the end of Read.
    std::uint32_t next_[format::kTableCount] = {};
    std::uint64_t stringBudget_ = 0;
};

}  // namespace

bool HasTypeLibMagic(std::span<const std::uint8_t> bytes) {
    std::uint32_t magic = 0;
    if (bytes.size() < sizeof magic)
        return false;
    std::memcpy(&magic, bytes.data(), sizeof magic);
    return magic == format::kMagic;
}

HRESULT ReadTypeLib(std::span<const std::uint8_t> blob, Library& library, std::string* reason) {
    try {
        // Assigned only after Read returns, so a refused blob leaves the caller's `library` as it
        // was.
        library = Reader(blob).Read();
        return S_OK;
    } catch (const Invalid& e) {
        if (reason)
            *reason = e.reason;
        return e.hr;
    } catch (const std::bad_alloc&) {
        if (reason)
            *reason = "out of memory";
        return E_OUTOFMEMORY;
    }
}

}  // namespace automation::typelib
