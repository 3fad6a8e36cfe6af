/*
 * Turns parsed library declarations into a tl::Library, or into diagnostics sorted by source
 * position when something is wrong. Run handles the library's own attributes, then indexes the
 * type names, then compiles enums, and finally interfaces and coclasses. Each declaration's
 * attributes go through Check first, and the type index, enum constants and uuids gathered along
 * the way are shared tables that later steps look up. A problem is recorded with Error and work
 * continues, often with a substitute value, so one run can report many mistakes. The library is
 * returned only if no error was recorded.
 */
#include "idl_compile.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string_view>

#include "format.h"

namespace tlbc {
namespace {

namespace tl = automation::typelib;

// Folds ASCII letters only, so the result does not depend on the locale. The name tables use it to
// make spellings that differ only in case collide.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Formats the low 32 bits as eight digits, so a negative dispatch id appears as its bit pattern:
// -4 gives 0xFFFFFFFC.
std::string Hex(std::int64_t v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::uint32_t u = static_cast<std::uint32_t>(v);
    std::string s = "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        s += kDigits[(u >> shift) & 15];
    return s;
}

std::string At(SourcePos p) {
    return "line " + std::to_string(p.line);
}

// Accepts upper and lower case digits without a prefix. There is no overflow check: the callers
// here pass at most eight digits, which fit easily. On a bad digit, out holds the part read so far
// and must not be used.
bool ParseHex(std::string_view s, std::uint64_t& out) {
    if (s.empty())
        return false;
    out = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0)
            return false;
        out = out * 16 + static_cast<unsigned>(d);
    }
    return true;
}

// XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX, braces allowed around it.
bool ParseGuid(std::string_view s, GUID& g) {
    // Braces count only as a pair. Taking 36 characters from index 1 leaves the plain form, which
    // the checks below then treat the same way.
    if (s.size() == 38 && s.front() == '{' && s.back() == '}')
        s = s.substr(1, 36);
    // The length test comes first because the indexing after it relies on 36 characters being
    // there.
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return false;
    std::uint64_t v = 0;
    if (!ParseHex(s.substr(0, 8), v))
        return false;
    // The fields are written as they are parsed, so g can be partly filled when a later group
    // fails. Guid therefore returns GUID_NULL in that case rather than g.
    g.Data1 = static_cast<std::uint32_t>(v);
    if (!ParseHex(s.substr(9, 4), v))
        return false;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!ParseHex(s.substr(14, 4), v))
        return false;
    g.Data3 = static_cast<std::uint16_t>(v);
    for (int i = 0; i < 8; ++i) {
        // The eight bytes straddle the last dash at index 23. Bytes 0 and 1 start at 19 and 21,
        // byte 2 starts at 24, and byte 7 starts at 34, the last two characters.
        std::size_t at = i < 2 ? 19 + 2 * i : 24 + 2 * (i - 2);
        if (!ParseHex(s.substr(at, 2), v))
            return false;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    return true;
}

struct BaseType {
    VARTYPE vt;
    // Type takes this star off before counting pointers, so IDispatch* is a plain value and
    // IDispatch** has one pointer level.
    int interfaceStar;  // 1 when the name is an interface pointer whose first '*' is the value
};

// The names are matched with exact case, and Type searches here before the library's own types.
// The transparent comparator allows lookups by string_view without building a string.
const std::map<std::string, BaseType, std::less<>>& BaseTypes() {
    static const std::map<std::string, BaseType, std::less<>> types = {
        {"LONG", {VT_I4, 0}},          {"SHORT", {VT_I2, 0}},
        {"LONGLONG", {VT_I8, 0}},      {"DOUBLE", {VT_R8, 0}},
        {"FLOAT", {VT_R4, 0}},         {"BSTR", {VT_BSTR, 0}},
        {"VARIANT", {VT_VARIANT, 0}},  {"VARIANT_BOOL", {VT_BOOL, 0}},
        {"BYTE", {VT_UI1, 0}},         {"IDispatch", {VT_DISPATCH, 1}},
        {"IUnknown", {VT_UNKNOWN, 1}}, {"void", {VT_VOID, 0}},
    };
    return types;
}

// Which attributes a declaration accepts, and whether each takes an argument.
enum class Arg { None, Raw, Integer, String, Value };
using AttributeRules = std::map<std::string_view, Arg>;

// Raw accepts a literal of whatever kind and leaves its text to be parsed later, as uuid and
// version need. Value does the same for defaultvalue, whose literal can be judged only once the
// parameter's type is known.
const AttributeRules kLibraryRules = {
    {"uuid", Arg::Raw}, {"version", Arg::Raw}, {"lcid", Arg::Integer}, {"helpstring", Arg::String}};
const AttributeRules kInterfaceRules = {{"uuid", Arg::Raw},           {"dual", Arg::None},
                                        {"oleautomation", Arg::None}, {"nonextensible", Arg::None},
                                        {"hidden", Arg::None},        {"restricted", Arg::None},
                                        {"helpstring", Arg::String}};
const AttributeRules kMethodRules = {{"id", Arg::Integer},        {"propget", Arg::None},
                                     {"propput", Arg::None},      {"propputref", Arg::None},
                                     {"helpstring", Arg::String}, {"hidden", Arg::None},
                                     {"restricted", Arg::None}};
const AttributeRules kParamRules = {{"in", Arg::None},
                                    {"out", Arg::None},
                                    {"retval", Arg::None},
                                    {"optional", Arg::None},
                                    {"defaultvalue", Arg::Value}};
const AttributeRules kCoClassRules = {{"uuid", Arg::Raw},
                                      {"helpstring", Arg::String},
                                      {"noncreatable", Arg::None},
                                      {"appobject", Arg::None}};
const AttributeRules kImplementedRules = {{"default", Arg::None}};
const AttributeRules kEnumRules = {{"uuid", Arg::Raw}, {"helpstring", Arg::String}};
const AttributeRules kEnumMemberRules = {{"helpstring", Arg::String}};

// The attributes of one declaration, after checking them against its rules.
class Attributes {
  public:
    bool Has(std::string_view name) const { return found_.count(name) != 0; }
    const Attribute* Get(std::string_view name) const {
        auto it = found_.find(name);
        return it == found_.end() ? nullptr : it->second;
    }
    // The keys view the names in the static rule tables, and the values point into the declaration
    // being compiled, so the declarations must outlive this object.
    std::map<std::string_view, const Attribute*, std::less<>> found_;
};

struct EnumConstant {
    // Index of the owning enum in lib_.types. Default compares it with a parameter's userType to
    // reject a member of a different enum.
    std::uint32_t type;
    std::int32_t value;
};

class Compiler {
  public:
    // Good for one call per object, since the tables fill up as it runs and lib_ is moved out at
    // the end. A limit that is exceeded is reported without stopping, so the remaining
    // declarations are still checked.
    std::variant<tl::Library, std::vector<Diagnostic>> Run(const LibraryDecl& decl) {
        Attributes attrs = Check(decl.attributes, kLibraryRules, "a library");
        lib_.name = decl.name;
        lib_.guid = RequiredGuid(attrs, decl.pos, "library " + decl.name);
        if (const Attribute* v = attrs.Get("version"))
            Version(*v);
        if (const Attribute* l = attrs.Get("lcid")) {
            if (auto value = Fit(*l->argument, 0, 0xFFFFFFFFll, "a locale id"))
                lib_.lcid = static_cast<std::uint32_t>(*value);
        }
        if (const Attribute* h = attrs.Get("helpstring"))
            lib_.help = h->argument->text;

        if (decl.types.size() > tl::format::kMaxTypes)
            Error(decl.pos,
                  "too many types (at most " + std::to_string(tl::format::kMaxTypes) + ")");
        // Names first, so that types may refer to types declared later.
        lib_.types.resize(decl.types.size());
        // The type at index i of the declarations is also at index i of lib_.types, and typeIndex_
        // stores that index. The vector is not resized after this, so references to its elements
        // stay valid during the passes below.
        for (std::size_t i = 0; i < decl.types.size(); ++i) {
            const TypeDecl& t = decl.types[i];
            // emplace keeps the first entry, so on a duplicate the index still leads to the
            // earlier declaration and the message can give its line. The second type is still
            // compiled in its own slot.
            auto [it, fresh] = typeIndex_.emplace(Lower(t.name), static_cast<std::uint32_t>(i));
            if (!fresh)
                Error(t.pos, "type '" + t.name + "' is already declared (" +
                                 At(decl.types[it->second].pos) + ")");
            lib_.types[i].name = t.name;
            lib_.types[i].kind = t.kind == TypeDecl::Kind::Enum      ? tl::TypeKind::Enum
                                 : t.kind == TypeDecl::Kind::CoClass ? tl::TypeKind::CoClass
                                                                     : tl::TypeKind::Interface;
        }
        // Type and CoClass use this to look at a referenced type's kind and exact spelling, so it
        // has to be set before either one runs.
        decls_ = &decl;
        // Enumerations before interfaces: defaults may name their members.
        for (std::size_t i = 0; i < decl.types.size(); ++i)
            if (decl.types[i].kind == TypeDecl::Kind::Enum)
                Enum(decl.types[i], static_cast<std::uint32_t>(i));
        // Interfaces and coclasses can share one pass in source order, because a coclass needs
        // only the name index and the declarations, not the compiled interface.
        for (std::size_t i = 0; i < decl.types.size(); ++i) {
            if (decl.types[i].kind == TypeDecl::Kind::Interface)
                Interface(decl.types[i], lib_.types[i]);
            if (decl.types[i].kind == TypeDecl::Kind::CoClass)
                CoClass(decl.types[i], lib_.types[i]);
        }
        if (!errors_.empty()) {
            // Errors arrive in pass order, with enums ahead of interfaces, so they are put back
            // into source order. The stable sort keeps errors at the same position in the order
            // they were found.
            std::stable_sort(errors_.begin(), errors_.end(),
                             [](const Diagnostic& a, const Diagnostic& b) {
                                 return a.pos.line != b.pos.line ? a.pos.line < b.pos.line
                                                                 : a.pos.column < b.pos.column;
                             });
            return errors_;
        }
        // lib_ is a member, so without the move the whole library would be copied.
        return std::move(lib_);
    }

  private:
    void Error(SourcePos pos, std::string message) { errors_.push_back({pos, std::move(message)}); }

    // Keeps only attributes that are allowed here, not repeated, and have the right form of
    // argument. This is what lets callers read the argument of uuid, id or helpstring without
    // testing it: Get returns null for an attribute that was rejected.
    Attributes Check(const std::vector<Attribute>& list, const AttributeRules& rules,
                     std::string_view where) {
        Attributes result;
        for (const Attribute& a : list) {
            auto rule = rules.find(a.name);
            if (rule == rules.end()) {
                Error(a.pos, "attribute '" + a.name + "' is not allowed on " + std::string(where));
                continue;
            }
            // The first accepted use wins. One that was rejected for its argument was never
            // stored, so a later correct use is not called a repeat.
            if (result.Has(a.name)) {
                Error(a.pos, "attribute '" + a.name + "' is given twice");
                continue;
            }
            Arg want = rule->second;
            using K = Literal::Kind;
            // The missing argument is tested before the last two cases because they dereference
            // it.
            bool ok = want == Arg::None      ? !a.argument
                      : want == Arg::Raw     ? a.argument.has_value()
                      : want == Arg::Value   ? a.argument.has_value()
                      : !a.argument          ? false
                      : want == Arg::Integer ? a.argument->kind == K::Integer
                                             : a.argument->kind == K::String;
            if (!ok) {
                // Indexed by the value of Arg, so the texts must stay in the order of that enum's
                // members.
                static const char* kWant[] = {"no value", "a value", "an integer", "a string",
                                              "a value"};
                Error(a.pos, "attribute '" + a.name + "' takes " + kWant[static_cast<int>(want)]);
                continue;
            }
            result.found_.emplace(rule->first, &a);
        }
        return result;
    }

    // Parses the uuid and checks it against those already met in the library, whether on the
    // library itself, an interface, a coclass or an enum. A malformed one is not recorded, so it
    // cannot cause a second, misleading clash.
    GUID Guid(const Attribute& a) {
        GUID g = GUID_NULL;
        if (!ParseGuid(a.argument->text, g)) {
            Error(a.argument->pos, "malformed uuid '" + a.argument->text +
                                       "' (expected XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)");
            return GUID_NULL;
        }
        for (const auto& [seen, pos] : guids_) {
            if (seen == g) {
                Error(a.argument->pos,
                      "uuid " + a.argument->text + " is already used (" + At(pos) + ")");
                // The repeated uuid is not added again, so a further use is also reported against
                // the first position.
                return g;
            }
        }
        guids_.emplace_back(g, a.argument->pos);
        return g;
    }

    // For declarations that must have a uuid. Enums treat it as optional and call Guid directly.
    GUID RequiredGuid(const Attributes& attrs, SourcePos pos, const std::string& what) {
        if (const Attribute* u = attrs.Get("uuid"))
            return Guid(*u);
        Error(pos, what + " needs a uuid attribute");
        return GUID_NULL;
    }

    void Version(const Attribute& a) {
        const std::string& text = a.argument->text;
        std::size_t dot = text.find('.');
        std::uint64_t major = 0, minor = 0;
        // Five digits are enough for 65535, and the length limit keeps the running value at 99999
        // or less, so the range test at the end is reliable.
        auto decimal = [](std::string_view s, std::uint64_t& v) {
            if (s.empty() || s.size() > 5)
                return false;
            v = 0;
            for (char c : s) {
                if (c < '0' || c > '9')
                    return false;
                v = v * 10 + static_cast<unsigned>(c - '0');
            }
            return v <= 0xFFFF;
        };
        // Without a dot the minor part stays 0, so 3 means 3.0. The split is at the first dot, so
        // in 1.2.3 the minor part is 2.3 and fails on its dot; an empty part, as in 1., fails as
        // well.
        bool ok = dot == std::string::npos
                      ? decimal(text, major)
                      : decimal(std::string_view(text).substr(0, dot), major) &&
                            decimal(std::string_view(text).substr(dot + 1), minor);
        if (!ok) {
            Error(a.argument->pos,
                  "malformed version '" + text + "' (expected major.minor, each 0 to 65535)");
            return;
        }
        lib_.majorVersion = static_cast<std::uint16_t>(major);
        lib_.minorVersion = static_cast<std::uint16_t>(minor);
    }

    // An integer literal within [low, high]; a hex literal may also be the bit pattern of a
    // negative number of the same width.
    std::optional<std::int64_t> Fit(const Literal& v, std::int64_t low, std::int64_t high,
                                    std::string_view what) {
        if (v.kind != Literal::Kind::Integer) {
            Error(v.pos, std::string(what) + " must be an integer");
            return std::nullopt;
        }
        // For the full 64-bit range this test accepts any integer, so the hex case below matters
        // only for narrower types.
        if (v.integer >= low && v.integer <= high)
            return v.integer;
        // The width is the largest unsigned value of the type's size, 65535 for a high of 32767.
        // The hex literal 0xFFFE is 65534, and 65534 - 65535 - 1 gives -2. Decimal 65534 is out of
        // range, and so is hex 0x10000, which needs more bits. Types with a low of 0 skip this
        // step.
        if (v.hex && low < 0) {
            std::uint64_t width = static_cast<std::uint64_t>(high) * 2 + 1;
            if (static_cast<std::uint64_t>(v.integer) <= width)
                return v.integer - static_cast<std::int64_t>(width) - 1;
        }
        Error(v.pos,
              "value " + std::to_string(v.integer) + " is out of range for " + std::string(what));
        return std::nullopt;
    }

    // Compiles one enum into its slot and publishes its members for later enums and for parameter
    // defaults. Enums run in source order, so a value can name a member of the same enum or an
    // earlier one, but not a later one.
    void Enum(const TypeDecl& d, std::uint32_t index) {
        tl::Type& t = lib_.types[index];
        Attributes attrs = Check(d.attributes, kEnumRules, "an enum");
        if (const Attribute* u = attrs.Get("uuid"))
            t.guid = Guid(*u);
        if (const Attribute* h = attrs.Get("helpstring"))
            t.help = h->argument->text;
        if (d.members.size() > tl::format::kMaxMembers)
            Error(d.pos, "too many enumeration members");
        // Held in 64 bits so that the value after 2147483647 can be seen as too large instead of
        // overflowing.
        std::int64_t next = 0;
        for (const EnumMemberDecl& m : d.members) {
            Attributes mattrs = Check(m.attributes, kEnumMemberRules, "an enumeration member");
            tl::EnumMember member;
            member.name = m.name;
            if (const Attribute* h = mattrs.Get("helpstring"))
                member.help = h->argument->text;
            if (m.value) {
                if (m.value->kind == Literal::Kind::Name) {
                    // Looked up by exact case, although the duplicate check below ignores case.
                    auto it = enumConstants_.find(m.value->text);
                    if (it == enumConstants_.end())
                        Error(m.value->pos,
                              "'" + m.value->text + "' is not a member declared before");
                    else
                        next = it->second.value;
                } else if (auto v = Fit(*m.value, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max(),
                                        "an enumeration value")) {
                    next = *v;
                }
            } else if (next > std::numeric_limits<std::int32_t>::max()) {
                Error(m.pos, "the value of '" + m.name + "' does not fit 32 bits");
                // Starting again from 0 keeps the members that follow from repeating the same
                // error.
                next = 0;
            }
            member.value = static_cast<std::int32_t>(next);
            next = static_cast<std::int64_t>(member.value) + 1;
            // The table covers the whole library, so two enums cannot both have a member named
            // Red, nor one Red and the other RED.
            auto [it, fresh] = enumNames_.emplace(Lower(m.name), m.pos);
            if (!fresh)
                Error(m.pos, "enumeration member '" + m.name + "' is already declared (" +
                                 At(it->second) + ")");
            // Added after the value is settled, so a member cannot refer to itself. With a
            // duplicate name the first constant is kept.
            enumConstants_.emplace(m.name, EnumConstant{index, member.value});
            t.members.push_back(std::move(member));
        }
    }

    // Sets the interface's base and flags, then compiles its methods in order while checking that
    // names and dispatch ids are unique, except among the accessors of one property.
    void Interface(const TypeDecl& d, tl::Type& t) {
        Attributes attrs = Check(d.attributes, kInterfaceRules, "an interface");
        t.guid = RequiredGuid(attrs, d.pos, "interface " + d.name);
        if (const Attribute* h = attrs.Get("helpstring"))
            t.help = h->argument->text;
        if (d.baseName == "IDispatch") {
            t.base = tl::BaseInterface::IDispatch;
        } else if (d.baseName == "IUnknown") {
            t.base = tl::BaseInterface::IUnknown;
        } else {
            Error(d.basePos, "interface " + d.name +
                                 " must derive from IDispatch or IUnknown, not '" + d.baseName +
                                 "'");
        }
        if (attrs.Has("dual")) {
            // A dual interface must use Automation types, so dual turns on the oleautomation flag
            // even when that attribute is not written.
            t.flags |= tl::type_flag::kDual | tl::type_flag::kOleAutomation;
            if (t.base == tl::BaseInterface::IUnknown)
                Error(d.basePos, "dual interface " + d.name + " must derive from IDispatch");
        }
        if (attrs.Has("oleautomation"))
            t.flags |= tl::type_flag::kOleAutomation;
        if (attrs.Has("nonextensible"))
            t.flags |= tl::type_flag::kNonExtensible;
        if (attrs.Has("hidden"))
            t.flags |= tl::type_flag::kHidden;
        if (attrs.Has("restricted"))
            t.flags |= tl::type_flag::kRestricted;
        if (d.methods.size() > tl::format::kMaxFunctions)
            Error(d.pos,
                  "too many members (at most " + std::to_string(tl::format::kMaxFunctions) + ")");

        std::map<std::string, std::size_t> byName;  // lower-case name -> first function
        std::map<std::int32_t, std::size_t> byDispid;
        for (std::size_t i = 0; i < d.methods.size(); ++i) {
            const MethodDecl& m = d.methods[i];
            // The automatic id comes from the position among all methods, including those with an
            // explicit id: the third method gets 0x60020002. Inserting a method thus shifts the
            // automatic ids after it.
            tl::Function f = Method(m, static_cast<std::int32_t>(0x60020000 + i));
            auto named = byName.find(Lower(m.name));
            auto numbered = byDispid.find(f.dispid);
            // Accessors of one property are meant to have equal ids, so the test for a used id
            // applies only to a new name. Accessors without explicit ids get different automatic
            // ones, for example 0x60020000 and 0x60020001, and are reported, so a property with
            // several accessors needs an id on each.
            if (named != byName.end()) {
                const tl::Function& first = t.functions[named->second];
                if (!CanShare(t, named->second, f)) {
                    Error(m.pos, "member '" + m.name + "' is already declared (" +
                                     At(d.methods[named->second].pos) + ")");
                } else if (first.dispid != f.dispid) {
                    Error(m.pos, "accessors of property '" + m.name + "' must share one id (" +
                                     Hex(first.dispid) + " at " + At(d.methods[named->second].pos) +
                                     ")");
                }
            } else if (numbered != byDispid.end()) {
                Error(m.pos, "id " + Hex(f.dispid) + " of '" + m.name + "' is already used by '" +
                                 d.methods[numbered->second].name + "' (" +
                                 At(d.methods[numbered->second].pos) + ")");
            }
            // Both maps keep the first index for a key, so later messages point at the earliest
            // declaration.
            byName.emplace(Lower(m.name), i);
            byDispid.emplace(f.dispid, i);
            // Added even after an error, so that an index in the maps fits both d.methods and
            // t.functions.
            t.functions.push_back(std::move(f));
        }
    }

    // A second function may reuse a name only as another accessor of the same property.
    static bool CanShare(const tl::Type& t, std::size_t first, const tl::Function& f) {
        if (f.invkind == INVOKE_FUNC)
            return false;
        // Scanning begins at the first function with this name, as no earlier one can match. It
        // has to go on to the end because a getter and a setter may already be there: a putref is
        // still accepted then, but a second getter is not.
        for (std::size_t i = first; i < t.functions.size(); ++i) {
            const tl::Function& other = t.functions[i];
            if (Lower(other.name) != Lower(f.name))
                continue;
            if (other.invkind == INVOKE_FUNC || other.invkind == f.invkind)
                return false;
        }
        return true;
    }

    // Compiles one method and its parameters. The checks that need the whole parameter list are
    // made here, while those about a single parameter are left to Parameter.
    tl::Function Method(const MethodDecl& m, std::int32_t automaticId) {
        Attributes attrs = Check(m.attributes, kMethodRules, "a member");
        tl::Function f;
        f.name = m.name;
        f.dispid = automaticId;
        if (m.resultType != "HRESULT")
            Error(m.pos, "member '" + m.name + "' must return HRESULT, not '" + m.resultType + "'");
        if (const Attribute* id = attrs.Get("id")) {
            // If the id is out of range, the automatic one stays in place, so the caller's checks
            // still have a value to work with.
            if (auto v = Fit(*id->argument, std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max(), "a dispatch id"))
                f.dispid = static_cast<std::int32_t>(*v);
        }
        // Each accessor attribute is counted because a later one overwrites invkind, which alone
        // could not show that two were given.
        int kinds = 0;
        if (attrs.Has("propget"))
            f.invkind = INVOKE_PROPERTYGET, ++kinds;
        if (attrs.Has("propput"))
            f.invkind = INVOKE_PROPERTYPUT, ++kinds;
        if (attrs.Has("propputref"))
            f.invkind = INVOKE_PROPERTYPUTREF, ++kinds;
        if (kinds > 1)
            Error(m.pos,
                  "member '" + m.name + "' can be only one of propget, propput and propputref");
        if (const Attribute* h = attrs.Get("helpstring"))
            f.help = h->argument->text;
        if (attrs.Has("hidden"))
            f.flags |= FUNCFLAG_FHIDDEN;
        if (attrs.Has("restricted"))
            f.flags |= FUNCFLAG_FRESTRICTED;
        if (m.params.size() > tl::format::kMaxParams)
            Error(m.pos, "too many parameters");

        std::map<std::string, SourcePos> names;
        bool sawOptional = false;
        for (std::size_t i = 0; i < m.params.size(); ++i) {
            const ParamDecl& pd = m.params[i];
            tl::Param p = Parameter(pd);
            auto [it, fresh] = names.emplace(Lower(pd.name), pd.pos);
            if (!fresh)
                Error(pd.pos,
                      "parameter '" + pd.name + "' is already declared in '" + m.name + "'");
            // A retval parameter is excluded from the ordering rule, so it may follow optional
            // ones. Parameter also sets the optional flag for a defaultvalue, so a parameter with
            // a default counts as optional here.
            if (p.flags & PARAMFLAG_FRETVAL) {
                if (i + 1 != m.params.size())
                    Error(pd.pos, "the [retval] parameter '" + pd.name + "' must be the last one");
            } else if (p.flags & PARAMFLAG_FOPT) {
                sawOptional = true;
            } else if (sawOptional) {
                Error(pd.pos, "required parameter '" + pd.name + "' follows an optional one");
            }
            f.params.push_back(std::move(p));
        }
        // Looking at the last parameter is enough, since a retval elsewhere has already been
        // reported.
        bool hasRetval = !f.params.empty() && (f.params.back().flags & PARAMFLAG_FRETVAL);
        if (f.invkind == INVOKE_PROPERTYGET && !hasRetval)
            Error(m.pos, "property getter '" + m.name + "' needs an [out, retval] parameter");
        if ((f.invkind == INVOKE_PROPERTYPUT || f.invkind == INVOKE_PROPERTYPUTREF) &&
            (hasRetval || f.params.empty()))
            Error(m.pos, "property setter '" + m.name +
                             "' takes the new value as its last parameter and has no retval");
        return f;
    }

    // Resolves the type, turns attributes into PARAMFLAG bits and checks that the combination
    // makes sense. The type comes first because several checks depend on the pointer count that
    // Type leaves.
    tl::Param Parameter(const ParamDecl& pd) {
        Attributes attrs = Check(pd.attributes, kParamRules, "a parameter");
        tl::Param p;
        p.name = pd.name;
        p.type = Type(pd);
        if (attrs.Has("in"))
            p.flags |= PARAMFLAG_FIN;
        if (attrs.Has("out"))
            p.flags |= PARAMFLAG_FOUT;
        if (attrs.Has("retval"))
            p.flags |= PARAMFLAG_FRETVAL;
        if (attrs.Has("optional"))
            p.flags |= PARAMFLAG_FOPT;
        // A parameter with no direction is an input. This also applies to a lone [retval], which
        // then fails the [out] only check below.
        if (!(p.flags & (PARAMFLAG_FIN | PARAMFLAG_FOUT)))
            p.flags |= PARAMFLAG_FIN;
        const std::string where = "parameter '" + pd.name + "'";
        // For interfaces the first star is already gone, so [out] IDispatch* is rejected here and
        // [out] IDispatch** passes with one pointer.
        if ((p.flags & PARAMFLAG_FOUT) && p.type.pointers == 0)
            Error(pd.pos, "[out] " + where + " must be a pointer");
        if (p.flags & PARAMFLAG_FRETVAL) {
            if (!(p.flags & PARAMFLAG_FOUT) || (p.flags & PARAMFLAG_FIN))
                Error(pd.pos, "[retval] " + where + " must be [out] only");
            if (attrs.Has("optional") || attrs.Has("defaultvalue"))
                Error(pd.pos, "[retval] " + where + " cannot be optional");
        }
        if (p.type.vt == VT_VOID && p.type.pointers == 0)
            Error(pd.pos, where + " cannot be void");
        VARTYPE valueType = p.type.vt;  // what the caller supplies, one pointer taken off
        if (const Attribute* dv = attrs.Get("defaultvalue")) {
            // A default makes the parameter optional even if the optional attribute is not
            // written.
            p.flags |= PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
            if (p.type.pointers > 1)
                Error(pd.pos, where + " is a pointer to a pointer and cannot have a default");
            else
                p.defaultValue = Default(*dv->argument, p.type, where);
        } else if ((p.flags & PARAMFLAG_FOPT) && (valueType != VT_VARIANT || p.type.pointers > 1)) {
            Error(pd.pos, "optional " + where + " without a default must be a VARIANT or VARIANT*");
        }
        return p;
    }

    // Resolves a parameter's type name, first among the built-in names and then among the
    // library's enums. After an error it still returns a TypeRef, so the parameter's other checks
    // can go on.
    tl::TypeRef Type(const ParamDecl& pd) {
        tl::TypeRef t;
        int stars = pd.stars;
        auto base = BaseTypes().find(pd.typeName);
        if (base != BaseTypes().end()) {
            t.vt = base->second.vt;
            if (base->second.interfaceStar) {
                if (stars == 0) {
                    Error(pd.pos,
                          "'" + pd.typeName + "' is an interface: write " + pd.typeName + "*");
                    // Assumes the missing star was there, so the decrement below does not go
                    // negative.
                    stars = 1;
                }
                --stars;
            }
        } else if (auto it = typeIndex_.find(Lower(pd.typeName)); it != typeIndex_.end()) {
            const TypeDecl& target = decls_->types[it->second];
            // The index ignores case, so a hit can be an enum spelled differently. That is an
            // error, but one that can suggest the declared spelling.
            if (target.kind != TypeDecl::Kind::Enum || target.name != pd.typeName) {
                Error(
                    pd.pos,
                    target.kind == TypeDecl::Kind::Enum
                        ? "unknown type '" + pd.typeName + "' (did you mean '" + target.name + "'?)"
                        : "'" + pd.typeName +
                              "' is not an enum: pass interfaces as IDispatch* or IUnknown*");
            }
            t.vt = VT_USERDEFINED;
            t.userType = it->second;
        } else {
            Error(pd.pos, "unknown type '" + pd.typeName + "'");
        }
        if (stars > tl::format::kMaxPointers) {
            Error(pd.pos, "parameter '" + pd.name + "' has too many levels of pointers");
            // Brought back within the limit before it is narrowed to eight bits.
            stars = tl::format::kMaxPointers;
        }
        t.pointers = static_cast<std::uint8_t>(stars);
        return t;
    }

    // Converts a literal to the stored form that suits the parameter's type, or reports why it
    // cannot and returns nothing. For a pointer parameter the default describes the value pointed
    // to, since only type.vt is examined.
    std::optional<tl::DefaultValue> Default(const Literal& v, const tl::TypeRef& type,
                                            const std::string& where) {
        tl::DefaultValue d;
        // Works on a copy, because an enum name is replaced by its number below while the
        // declaration stays as parsed.
        Literal value = v;
        if (v.kind == Literal::Kind::Name) {
            auto it = enumConstants_.find(v.text);
            if (it == enumConstants_.end()) {
                Error(v.pos,
                      "default of " + where + ": '" + v.text + "' is not an enumeration member");
                return std::nullopt;
            }
            // Only enum parameters insist on their own members. A LONG parameter can take a member
            // of whichever enum defines it.
            if (type.vt == VT_USERDEFINED && it->second.type != type.userType) {
                Error(v.pos, "default of " + where + ": '" + v.text + "' is not a member of " +
                                 lib_.types[type.userType].name);
                return std::nullopt;
            }
            value.kind = Literal::Kind::Integer;
            value.integer = it->second.value;
            // Turns off the bit-pattern rule in Fit, so a member worth 65535 is out of range for a
            // SHORT instead of becoming -1.
            value.hex = false;
        }
        // Shared by the integer types. Fit reports both a literal of the wrong kind and a value
        // out of range, so these cases do not reach the mismatch message at the end.
        auto integer = [&](VARTYPE vt, std::int64_t low, std::int64_t high,
                           std::string_view what) -> std::optional<tl::DefaultValue> {
            auto fitted =
                Fit(value, low, high, "the default of " + where + " (" + std::string(what) + ")");
            if (!fitted)
                return std::nullopt;
            d.vt = vt;
            d.integer = *fitted;
            return d;
        };
        constexpr auto kI32Min = std::numeric_limits<std::int32_t>::min();
        constexpr auto kI32Max = std::numeric_limits<std::int32_t>::max();
        switch (type.vt) {
            case VT_I2:
                return integer(VT_I2, -32768, 32767, "SHORT");
            case VT_I4:
                return integer(VT_I4, kI32Min, kI32Max, "LONG");
            case VT_USERDEFINED:
                // Enum defaults are stored as VT_I4. A plain number is accepted too and is not
                // checked against the enum's members.
                return integer(VT_I4, kI32Min, kI32Max, "enum");
            case VT_I8:
                return integer(VT_I8, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max(), "LONGLONG");
            case VT_UI1:
                return integer(VT_UI1, 0, 255, "BYTE");
            case VT_BOOL:
                // The signed 16-bit range lets both -1 and 0xFFFF stand for VARIANT_TRUE, the
                // second through the hex rule in Fit.
                return integer(VT_BOOL, -32768, 32767, "VARIANT_BOOL");
            case VT_R4:
            case VT_R8:
                // Whole numbers, including enum members, are widened so that a default of 1 works
                // for a DOUBLE.
                if (value.kind == Literal::Kind::Integer) {
                    value.kind = Literal::Kind::Real;
                    value.real = static_cast<double>(value.integer);
                }
                if (value.kind != Literal::Kind::Real)
                    break;
                d.vt = type.vt;
                d.real = value.real;
                return d;
            case VT_BSTR:
                if (value.kind != Literal::Kind::String)
                    break;
                d.vt = VT_BSTR;
                d.text = value.text;
                return d;
            // A VARIANT has no fixed type, so the literal decides: text becomes VT_BSTR, a real
            // becomes VT_R8, and an integer takes the smaller of VT_I4 and VT_I8 that holds it. So
            // 5 is stored as VT_I4 and 3000000000 as VT_I8.
            case VT_VARIANT:
                if (value.kind == Literal::Kind::String) {
                    d.vt = VT_BSTR;
                    d.text = value.text;
                    return d;
                }
                if (value.kind == Literal::Kind::Real) {
                    d.vt = VT_R8;
                    d.real = value.real;
                    return d;
                }
                if (value.integer >= kI32Min && value.integer <= kI32Max)
                    return integer(VT_I4, kI32Min, kI32Max, "VARIANT");
                return integer(VT_I8, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max(), "VARIANT");
            default:
                Error(v.pos, where +
                                 " cannot have a default (only numbers, enums, VARIANT_BOOL, BSTR "
                                 "and VARIANT can)");
                return std::nullopt;
        }
        // Reached by the break statements above, when a floating-point or BSTR parameter has a
        // literal of another kind.
        Error(v.pos, "the default of " + where + " does not match its type");
        return std::nullopt;
    }

    // Compiles a coclass and its list of interfaces, which may be declared later in the source
    // because the name index is already complete.
    void CoClass(const TypeDecl& d, tl::Type& t) {
        Attributes attrs = Check(d.attributes, kCoClassRules, "a coclass");
        t.guid = RequiredGuid(attrs, d.pos, "coclass " + d.name);
        if (const Attribute* h = attrs.Get("helpstring"))
            t.help = h->argument->text;
        if (attrs.Has("noncreatable"))
            t.flags |= tl::type_flag::kNonCreatable;
        if (attrs.Has("appobject"))
            t.flags |= tl::type_flag::kAppObject;
        if (d.implemented.empty())
            Error(d.pos, "coclass " + d.name + " implements no interface");
        if (d.implemented.size() > tl::format::kMaxImplemented)
            Error(d.pos, "too many interfaces");
        const ImplementedDecl* defaultDecl = nullptr;
        std::set<std::uint32_t> seen;
        for (const ImplementedDecl& i : d.implemented) {
            Attributes iattrs = Check(i.attributes, kImplementedRules, "an implemented interface");
            tl::Implemented impl;
            auto it = typeIndex_.find(Lower(i.name));
            // The name must match an interface declared in this library, with the same case.
            // Entries that fail are skipped, so each stored impl.type is the index of an
            // interface.
            if (it == typeIndex_.end() ||
                decls_->types[it->second].kind != TypeDecl::Kind::Interface ||
                decls_->types[it->second].name != i.name) {
                Error(i.pos, "'" + i.name + "' is not an interface of this library");
                continue;
            }
            impl.type = it->second;
            if (!seen.insert(impl.type).second)
                Error(i.pos, "interface '" + i.name + "' is listed twice");
            if (iattrs.Has("default")) {
                if (defaultDecl)
                    Error(i.pos, "coclass " + d.name +
                                     " has a second [default] interface (first at " +
                                     At(defaultDecl->pos) + ")");
                defaultDecl = &i;
                impl.flags |= IMPLTYPEFLAG_FDEFAULT;
            }
            t.implemented.push_back(impl);
        }
        // Without a [default], the first interface is the class's default one.
        if (!defaultDecl && !t.implemented.empty())
            t.implemented.front().flags |= IMPLTYPEFLAG_FDEFAULT;
    }

    // Filled in place by the passes and moved out at the end of Run.
    tl::Library lib_;
    const LibraryDecl* decls_ = nullptr;
    std::vector<Diagnostic> errors_;
    std::map<std::string, std::uint32_t> typeIndex_;     // lower-case name -> index
    // Kept apart from enumNames_ because values are looked up by exact case while duplicates are
    // detected without regard to case.
    std::map<std::string, EnumConstant> enumConstants_;  // exact name
    std::map<std::string, SourcePos> enumNames_;         // lower-case name
    // The uuids accepted so far, with the position of each one's first use for the duplicate
    // message.
    std::vector<std::pair<GUID, SourcePos>> guids_;
};

}  // namespace

// Each call uses a new Compiler, so names, uuids and errors from one library cannot affect the
// next.
std::variant<tl::Library, std::vector<Diagnostic>> CompileIdl(const LibraryDecl& declarations) {
    return Compiler().Run(declarations);
}

}  // namespace tlbc
