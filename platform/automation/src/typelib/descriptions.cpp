#include "descriptions.h"

#include "automation/utf.h"

namespace automation::typelib {
namespace {

// The TYPEDESC of t with `drop` levels of pointer taken off; inner nodes go to `pool`.
TYPEDESC Describe(const TypeRef& t, unsigned drop, std::deque<TYPEDESC>& pool) {
    TYPEDESC d{};
    d.vt = t.vt;
    if (t.vt == VT_USERDEFINED)
        d.hreftype = HrefOf({t.userType, false});
    for (unsigned i = drop; i < t.pointers; ++i) {
        pool.push_back(d);
        TYPEDESC p{};
        p.vt = VT_PTR;
        p.lptdesc = &pool.back();
        d = p;
    }
    return d;
}

bool IsRetval(const Param& p) {
    return (p.flags & PARAMFLAG_FRETVAL) != 0;
}

HRESULT DefaultVariant(const DefaultValue& d, VARIANT& v) {
    VariantInit(&v);
    switch (d.vt) {
        case VT_I2:
            v.iVal = static_cast<SHORT>(d.integer);
            break;
        case VT_I4:
            v.lVal = static_cast<LONG>(d.integer);
            break;
        case VT_I8:
            v.llVal = d.integer;
            break;
        case VT_UI1:
            v.bVal = static_cast<BYTE>(d.integer);
            break;
        case VT_BOOL:
            v.boolVal = static_cast<VARIANT_BOOL>(d.integer);
            break;
        case VT_R4:
            v.fltVal = static_cast<FLOAT>(d.real);
            break;
        case VT_R8:
            v.dblVal = d.real;
            break;
        case VT_BSTR: {
            std::u16string text = Utf8ToUtf16(d.text);
            v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (!v.bstrVal)
                return E_OUTOFMEMORY;
            break;
        }
        default:
            return E_UNEXPECTED;  // the reader admits no other kind
    }
    v.vt = d.vt;
    return S_OK;
}

}  // namespace

FuncDescBlock::~FuncDescBlock() {
    for (PARAMDESCEX& d : defaults)
        VariantClear(&d.varDefaultValue);
}

VarDescBlock::~VarDescBlock() {
    VariantClear(&value);
}

TYPEATTR DescribeType(const Library& lib, View view) {
    const Type& t = lib.types[view.type];
    TYPEATTR a{};
    a.guid = t.guid;
    a.lcid = lib.lcid;
    a.memidConstructor = MEMBERID_NIL;
    a.memidDestructor = MEMBERID_NIL;
    a.typekind = TypeKindOf(t, view);
    a.tdescAlias.vt = VT_EMPTY;
    switch (t.kind) {
        case TypeKind::Enum:
            a.cVars = static_cast<WORD>(t.members.size());
            a.cbSizeInstance = sizeof(LONG);
            a.cbAlignment = alignof(LONG);
            break;
        case TypeKind::CoClass:
            a.cImplTypes = static_cast<WORD>(t.implemented.size());
            a.cbSizeInstance = sizeof(void*);
            a.cbAlignment = alignof(void*);
            if (!(t.flags & type_flag::kNonCreatable))
                a.wTypeFlags |= TYPEFLAG_FCANCREATE;
            if (t.flags & type_flag::kAppObject)
                a.wTypeFlags |= TYPEFLAG_FAPPOBJECT;
            break;
        case TypeKind::Interface:
            a.cFuncs = static_cast<WORD>(t.functions.size());
            // Both views give the whole vtable, the base interfaces' slots included.
            a.cbSizeVft = static_cast<WORD>((BaseSlots(t) + t.functions.size()) * sizeof(void*));
            a.cbSizeInstance = sizeof(void*);
            a.cbAlignment = alignof(void*);
            if (t.flags & type_flag::kDual)
                a.wTypeFlags |= TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION;
            if (t.flags & type_flag::kOleAutomation)
                a.wTypeFlags |= TYPEFLAG_FOLEAUTOMATION;
            if (t.base == BaseInterface::IDispatch)
                a.wTypeFlags |= TYPEFLAG_FDISPATCHABLE;
            break;
    }
    if (t.flags & type_flag::kNonExtensible)
        a.wTypeFlags |= TYPEFLAG_FNONEXTENSIBLE;
    if (t.flags & type_flag::kHidden)
        a.wTypeFlags |= TYPEFLAG_FHIDDEN;
    if (t.flags & type_flag::kRestricted)
        a.wTypeFlags |= TYPEFLAG_FRESTRICTED;
    return a;
}

std::size_t VisibleParamCount(const Function& f, bool dispatchView) {
    if (dispatchView && !f.params.empty() && IsRetval(f.params.back()))
        return f.params.size() - 1;
    return f.params.size();
}

HRESULT DescribeFunction(const Library& lib, View view, std::size_t index,
                         std::unique_ptr<FuncDescBlock>& out) {
    const Type& t = lib.types[view.type];
    const Function& f = t.functions[index];
    bool dispatchView = IsDispatchView(t, view);
    auto block = std::make_unique<FuncDescBlock>();
    FUNCDESC& d = block->desc;
    d.memid = f.dispid;
    d.funckind = dispatchView ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
    d.invkind = static_cast<INVOKEKIND>(f.invkind);
    d.callconv = CC_STDCALL;
    d.oVft = static_cast<SHORT>((BaseSlots(t) + index) * sizeof(void*));
    d.wFuncFlags = f.flags;

    std::size_t shown = VisibleParamCount(f, dispatchView);
    block->params.resize(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const Param& p = f.params[i];
        ELEMDESC& e = block->params[i];
        e.tdesc = Describe(p.type, 0, block->pointees);
        e.paramdesc.wParamFlags = p.flags;
        if (p.flags & PARAMFLAG_FOPT)
            ++d.cParamsOpt;
        if (p.defaultValue) {
            PARAMDESCEX& ex = block->defaults.emplace_back();
            ex.cBytes = sizeof(PARAMDESCEX);
            HRESULT hr = DefaultVariant(*p.defaultValue, ex.varDefaultValue);
            if (FAILED(hr))
                return hr;
            e.paramdesc.pparamdescex = &ex;
        }
    }
    d.cParams = static_cast<SHORT>(shown);
    d.lprgelemdescParam = shown ? block->params.data() : nullptr;
    if (dispatchView) {
        // The retval becomes the member's result; without one the member returns nothing.
        if (shown < f.params.size()) {
            d.elemdescFunc.tdesc = Describe(f.params.back().type, 1, block->pointees);
        } else {
            d.elemdescFunc.tdesc.vt = VT_VOID;
        }
    } else {
        d.elemdescFunc.tdesc.vt = VT_HRESULT;
    }
    out = std::move(block);
    return S_OK;
}

std::unique_ptr<VarDescBlock> DescribeEnumMember(const Type& type, std::size_t index) {
    auto block = std::make_unique<VarDescBlock>();
    VARDESC& d = block->desc;
    d.memid = kFirstEnumMemberId + static_cast<MEMBERID>(index);
    d.varkind = VAR_CONST;
    block->value.vt = VT_I4;
    block->value.lVal = type.members[index].value;
    d.lpvarValue = &block->value;
    d.elemdescVar.tdesc.vt = VT_I4;
    return block;
}

}  // namespace automation::typelib
