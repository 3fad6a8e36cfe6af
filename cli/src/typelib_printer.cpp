#include "typelib_printer.h"

#include <cstdio>
#include <vector>

#include <automation/com_ptr.h>
#include <automation/holders.h>
#include <automation/utf.h>

#include "cell.h"
#include "failure.h"

namespace corvane::cli {

using namespace corvane::client;

namespace {

// Type-description tags that only appear inside TYPEDESC.
constexpr VARTYPE kVtPtr = 26;
constexpr VARTYPE kVtCArray = 28;

void Check(HRESULT hr, const char* method) {
    if (FAILED(hr))
        throw CallFailed(Failure{hr, method, StandardDescription(hr)});
}

std::string Hex(unsigned value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string GuidText(const GUID& guid) {
    OLECHAR text[40] = {};
    if (StringFromGUID2(guid, text, 40) == 0)
        return "{?}";
    return automation::Utf16ToUtf8(text);
}

std::string Quoted(const automation::Bstr& text) {
    return "\"" + automation::Utf16ToUtf8(text.view()) + "\"";
}

// Names of the bits set in `flags`, then any bits left unnamed.
template <std::size_t N>
std::string FlagNames(unsigned flags, const std::pair<unsigned, const char*> (&names)[N]) {
    std::string out;
    unsigned rest = flags;
    for (const auto& [bit, name] : names) {
        if (flags & bit) {
            if (!out.empty())
                out += ", ";
            out += name;
            rest &= ~bit;
        }
    }
    if (rest) {
        if (!out.empty())
            out += ", ";
        out += Hex(rest, 4);
    }
    return out.empty() ? "none" : out;
}

std::string TypeFlags(unsigned flags) {
    static constexpr std::pair<unsigned, const char*> kNames[] = {
        {TYPEFLAG_FAPPOBJECT, "appobject"},
        {TYPEFLAG_FCANCREATE, "cancreate"},
        {TYPEFLAG_FLICENSED, "licensed"},
        {TYPEFLAG_FPREDECLID, "predeclid"},
        {TYPEFLAG_FHIDDEN, "hidden"},
        {TYPEFLAG_FCONTROL, "control"},
        {TYPEFLAG_FDUAL, "dual"},
        {TYPEFLAG_FNONEXTENSIBLE, "nonextensible"},
        {TYPEFLAG_FOLEAUTOMATION, "oleautomation"},
        {TYPEFLAG_FRESTRICTED, "restricted"},
        {TYPEFLAG_FAGGREGATABLE, "aggregatable"},
        {TYPEFLAG_FREPLACEABLE, "replaceable"},
        {TYPEFLAG_FDISPATCHABLE, "dispatchable"},
        {TYPEFLAG_FREVERSEBIND, "reversebind"},
        {TYPEFLAG_FPROXY, "proxy"},
    };
    return Hex(flags, 4) + " (" + FlagNames(flags, kNames) + ")";
}

std::string LibFlags(unsigned flags) {
    static constexpr std::pair<unsigned, const char*> kNames[] = {
        {LIBFLAG_FRESTRICTED, "restricted"},
        {LIBFLAG_FCONTROL, "control"},
        {LIBFLAG_FHIDDEN, "hidden"},
        {LIBFLAG_FHASDISKIMAGE, "hasdiskimage"},
    };
    return Hex(flags, 4) + " (" + FlagNames(flags, kNames) + ")";
}

std::string ImplFlags(unsigned flags) {
    static constexpr std::pair<unsigned, const char*> kNames[] = {
        {IMPLTYPEFLAG_FDEFAULT, "default"},
        {IMPLTYPEFLAG_FSOURCE, "source"},
        {IMPLTYPEFLAG_FRESTRICTED, "restricted"},
        {IMPLTYPEFLAG_FDEFAULTVTABLE, "defaultvtable"},
    };
    return FlagNames(flags, kNames);
}

std::string FuncFlags(unsigned flags) {
    static constexpr std::pair<unsigned, const char*> kNames[] = {
        {FUNCFLAG_FRESTRICTED, "restricted"},
        {FUNCFLAG_FSOURCE, "source"},
        {FUNCFLAG_FBINDABLE, "bindable"},
        {FUNCFLAG_FHIDDEN, "hidden"},
    };
    return FlagNames(flags, kNames);
}

std::string ParamFlags(unsigned flags) {
    static constexpr std::pair<unsigned, const char*> kNames[] = {
        {PARAMFLAG_FIN, "in"},
        {PARAMFLAG_FOUT, "out"},
        {PARAMFLAG_FLCID, "lcid"},
        {PARAMFLAG_FRETVAL, "retval"},
        {PARAMFLAG_FOPT, "optional"},
        {PARAMFLAG_FHASDEFAULT, "hasdefault"},
        {PARAMFLAG_FHASCUSTDATA, "hascustdata"},
    };
    return FlagNames(flags, kNames);
}

const char* KindName(TYPEKIND kind) {
    switch (kind) {
        case TKIND_ENUM:
            return "enum";
        case TKIND_RECORD:
            return "record";
        case TKIND_MODULE:
            return "module";
        case TKIND_INTERFACE:
            return "interface";
        case TKIND_DISPATCH:
            return "dispatch";
        case TKIND_COCLASS:
            return "coclass";
        case TKIND_ALIAS:
            return "alias";
        case TKIND_UNION:
            return "union";
        default:
            return "unknown kind";
    }
}

const char* InvokeName(INVOKEKIND kind) {
    switch (kind) {
        case INVOKE_FUNC:
            return "method";
        case INVOKE_PROPERTYGET:
            return "propget";
        case INVOKE_PROPERTYPUT:
            return "propput";
        case INVOKE_PROPERTYPUTREF:
            return "propputref";
        default:
            return "invoke?";
    }
}

const char* FuncKindName(FUNCKIND kind) {
    switch (kind) {
        case FUNC_VIRTUAL:
            return "virtual";
        case FUNC_PUREVIRTUAL:
            return "purevirtual";
        case FUNC_NONVIRTUAL:
            return "nonvirtual";
        case FUNC_STATIC:
            return "static";
        case FUNC_DISPATCH:
            return "dispatch";
        default:
            return "funckind?";
    }
}

const char* SysKindName(SYSKIND kind) {
    switch (kind) {
        case SYS_WIN16:
            return "SYS_WIN16";
        case SYS_WIN32:
            return "SYS_WIN32";
        case SYS_MAC:
            return "SYS_MAC";
        case SYS_WIN64:
            return "SYS_WIN64";
        default:
            return "SYSKIND?";
    }
}

std::string TypeName(ITypeInfo* owner, const TYPEDESC& type);

std::string RefTypeName(ITypeInfo* owner, HREFTYPE ref) {
    automation::ComPtr<ITypeInfo> target;
    if (FAILED(owner->GetRefTypeInfo(ref, target.put())) || !target) {
        return "type " + Hex(ref, 8);
    }
    automation::Bstr name;
    if (FAILED(target->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr))) {
        return "type " + Hex(ref, 8);
    }
    return automation::Utf16ToUtf8(name.view());
}

std::string TypeName(ITypeInfo* owner, const TYPEDESC& type) {
    switch (type.vt) {
        case kVtPtr:
            return type.lptdesc ? TypeName(owner, *type.lptdesc) + "*" : "void*";
        case VT_SAFEARRAY:
            return "SAFEARRAY(" + (type.lptdesc ? TypeName(owner, *type.lptdesc) : "?") + ")";
        case kVtCArray:
            return type.lpadesc ? TypeName(owner, type.lpadesc->tdescElem) + "[]" : "?[]";
        case VT_USERDEFINED:
            return RefTypeName(owner, type.hreftype);
        case VT_EMPTY:
            return "EMPTY";
        case VT_NULL:
            return "NULL";
        case VT_I2:
            return "SHORT";
        case VT_I4:
            return "LONG";
        case VT_R4:
            return "FLOAT";
        case VT_R8:
            return "DOUBLE";
        case VT_CY:
            return "CY";
        case VT_DATE:
            return "DATE";
        case VT_BSTR:
            return "BSTR";
        case VT_DISPATCH:
            return "IDispatch*";
        case VT_ERROR:
            return "SCODE";
        case VT_BOOL:
            return "VARIANT_BOOL";
        case VT_VARIANT:
            return "VARIANT";
        case VT_UNKNOWN:
            return "IUnknown*";
        case VT_DECIMAL:
            return "DECIMAL";
        case VT_I1:
            return "CHAR";
        case VT_UI1:
            return "BYTE";
        case VT_UI2:
            return "USHORT";
        case VT_UI4:
            return "ULONG";
        case VT_I8:
            return "LONGLONG";
        case VT_UI8:
            return "ULONGLONG";
        case VT_INT:
            return "INT";
        case VT_UINT:
            return "UINT";
        case VT_VOID:
            return "void";
        case VT_HRESULT:
            return "HRESULT";
        default:
            return "VT " + Hex(type.vt, 4);
    }
}

// The default of a parameter as it would be written in the description language.
std::string DefaultText(const VARIANT& value) {
    Cell cell = CellFromVariant(value);
    if (std::holds_alternative<std::string>(cell.value))
        return "\"" + CellText(cell) + "\"";
    if (cell.IsEmpty())
        return "Empty";
    return CellText(cell);
}

// Owners of the descriptions that the type information hands out.
struct TypeAttr {
    ITypeInfo* info;
    TYPEATTR* attr = nullptr;
    explicit TypeAttr(ITypeInfo* i) : info(i) {
        Check(info->GetTypeAttr(&attr), "ITypeInfo::GetTypeAttr");
    }
    TypeAttr(const TypeAttr&) = delete;
    TypeAttr& operator=(const TypeAttr&) = delete;
    ~TypeAttr() {
        if (attr)
            info->ReleaseTypeAttr(attr);
    }
};

struct FuncDesc {
    ITypeInfo* info;
    FUNCDESC* desc = nullptr;
    FuncDesc(ITypeInfo* i, UINT index) : info(i) {
        Check(info->GetFuncDesc(index, &desc), "ITypeInfo::GetFuncDesc");
    }
    FuncDesc(const FuncDesc&) = delete;
    FuncDesc& operator=(const FuncDesc&) = delete;
    ~FuncDesc() {
        if (desc)
            info->ReleaseFuncDesc(desc);
    }
};

struct VarDesc {
    ITypeInfo* info;
    VARDESC* desc = nullptr;
    VarDesc(ITypeInfo* i, UINT index) : info(i) {
        Check(info->GetVarDesc(index, &desc), "ITypeInfo::GetVarDesc");
    }
    VarDesc(const VarDesc&) = delete;
    VarDesc& operator=(const VarDesc&) = delete;
    ~VarDesc() {
        if (desc)
            info->ReleaseVarDesc(desc);
    }
};

struct LibAttr {
    ITypeLib* library;
    TLIBATTR* attr = nullptr;
    explicit LibAttr(ITypeLib* l) : library(l) {
        Check(library->GetLibAttr(&attr), "ITypeLib::GetLibAttr");
    }
    LibAttr(const LibAttr&) = delete;
    LibAttr& operator=(const LibAttr&) = delete;
    ~LibAttr() {
        if (attr)
            library->ReleaseTLibAttr(attr);
    }
};

// Member name first, then the parameter names.
std::vector<std::string> Names(ITypeInfo* info, MEMBERID id, UINT wanted) {
    std::vector<BSTR> raw(wanted + 1, nullptr);
    UINT count = 0;
    HRESULT hr = info->GetNames(id, raw.data(), static_cast<UINT>(raw.size()), &count);
    std::vector<std::string> names;
    for (UINT i = 0; i < raw.size(); ++i) {
        automation::Bstr owned = automation::Bstr::Adopt(raw[i]);
        if (SUCCEEDED(hr) && i < count)
            names.push_back(automation::Utf16ToUtf8(owned.view()));
    }
    Check(hr, "ITypeInfo::GetNames");
    return names;
}

void DescribeFunction(std::string& out, ITypeInfo* info, UINT index) {
    FuncDesc f(info, index);
    const FUNCDESC& d = *f.desc;
    std::vector<std::string> names = Names(info, d.memid, d.cParams > 0 ? d.cParams : 0);
    std::string name = names.empty() ? "?" : names[0];

    out += "    " + Hex(static_cast<unsigned>(d.memid), 8) + "  " + InvokeName(d.invkind) + "  " +
           TypeName(info, d.elemdescFunc.tdesc) + " " + name + "(";
    for (SHORT p = 0; p < d.cParams; ++p) {
        const ELEMDESC& param = d.lprgelemdescParam[p];
        const USHORT flags = param.paramdesc.wParamFlags;
        if (p > 0)
            out += ", ";
        out += "[" + ParamFlags(flags);
        if ((flags & PARAMFLAG_FHASDEFAULT) && param.paramdesc.pparamdescex) {
            out += ", defaultvalue(" + DefaultText(param.paramdesc.pparamdescex->varDefaultValue) +
                   ")";
        }
        out += "] " + TypeName(info, param.tdesc) + " ";
        out += static_cast<std::size_t>(p) + 1 < names.size() ? names[p + 1]
                                                              : "arg" + std::to_string(p + 1);
    }
    out += ")\n";
    out += "        funckind " + std::string(FuncKindName(d.funckind)) + ", vtable offset " +
           std::to_string(d.oVft) + ", optional parameters " + std::to_string(d.cParamsOpt) +
           ", flags " + FuncFlags(d.wFuncFlags) + "\n";
}

void DescribeVariable(std::string& out, ITypeInfo* info, UINT index) {
    VarDesc v(info, index);
    const VARDESC& d = *v.desc;
    std::vector<std::string> names = Names(info, d.memid, 0);
    out += "    " + (names.empty() ? std::string("?") : names[0]);
    if (d.varkind == VAR_CONST && d.lpvarValue) {
        out += " = " + DefaultText(*d.lpvarValue);
    } else {
        out += "  (" + TypeName(info, d.elemdescVar.tdesc) + ", dispid " +
               Hex(static_cast<unsigned>(d.memid), 8) + ")";
    }
    out += "\n";
}

void DescribeType(std::string& out, ITypeLib* library, UINT index) {
    automation::ComPtr<ITypeInfo> info;
    Check(library->GetTypeInfo(index, info.put()), "ITypeLib::GetTypeInfo");
    automation::Bstr name;
    automation::Bstr help;
    Check(info->GetDocumentation(MEMBERID_NIL, name.put(), help.put(), nullptr, nullptr),
          "ITypeInfo::GetDocumentation");
    TypeAttr a(info.get());
    const TYPEATTR& attr = *a.attr;

    out += "\ntype " + std::to_string(index) + ": " + automation::Utf16ToUtf8(name.view()) + "\n";
    out += "  kind: " + std::string(KindName(attr.typekind)) + "\n";
    out += "  uuid: " + GuidText(attr.guid) + "\n";
    out += "  flags: " + TypeFlags(attr.wTypeFlags) + "\n";
    out += "  version: " + std::to_string(attr.wMajorVerNum) + "." +
           std::to_string(attr.wMinorVerNum) + "\n";
    if (!help.view().empty())
        out += "  helpstring: " + Quoted(help) + "\n";

    for (UINT i = 0; i < attr.cImplTypes; ++i) {
        HREFTYPE ref = 0;
        Check(info->GetRefTypeOfImplType(i, &ref), "ITypeInfo::GetRefTypeOfImplType");
        out += std::string(attr.typekind == TKIND_COCLASS ? "  implements: " : "  inherits: ") +
               RefTypeName(info.get(), ref);
        if (attr.typekind == TKIND_COCLASS) {
            INT flags = 0;
            Check(info->GetImplTypeFlags(i, &flags), "ITypeInfo::GetImplTypeFlags");
            out += " [" + ImplFlags(static_cast<unsigned>(flags)) + "]";
        }
        out += "\n";
    }
    if (attr.cFuncs > 0) {
        out += "  members: " + std::to_string(attr.cFuncs) + "\n";
        for (UINT i = 0; i < attr.cFuncs; ++i)
            DescribeFunction(out, info.get(), i);
    }
    if (attr.cVars > 0) {
        out += std::string(attr.typekind == TKIND_ENUM ? "  values: " : "  variables: ") +
               std::to_string(attr.cVars) + "\n";
        for (UINT i = 0; i < attr.cVars; ++i)
            DescribeVariable(out, info.get(), i);
    }
}

}  // namespace

std::string DescribeTypeLib(ITypeLib* library) {
    std::string out;
    automation::Bstr name;
    automation::Bstr help;
    Check(library->GetDocumentation(-1, name.put(), help.put(), nullptr, nullptr),
          "ITypeLib::GetDocumentation");
    LibAttr a(library);
    const TLIBATTR* attr = a.attr;
    out += "library " + automation::Utf16ToUtf8(name.view()) + "\n";
    out += "  uuid: " + GuidText(attr->guid) + "\n";
    out += "  version: " + std::to_string(attr->wMajorVerNum) + "." +
           std::to_string(attr->wMinorVerNum) + "\n";
    out += "  lcid: " + Hex(attr->lcid, 4) + "\n";
    out += "  syskind: " + std::string(SysKindName(attr->syskind)) + "\n";
    out += "  flags: " + LibFlags(attr->wLibFlags) + "\n";
    if (!help.view().empty())
        out += "  helpstring: " + Quoted(help) + "\n";
    const UINT count = library->GetTypeInfoCount();
    out += "  types: " + std::to_string(count) + "\n";
    for (UINT i = 0; i < count; ++i)
        DescribeType(out, library, i);
    return out;
}

}  // namespace corvane::cli
