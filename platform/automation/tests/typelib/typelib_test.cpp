// LoadTypeLib from a module file and from a bare file, and what ITypeLib / ITypeInfo read back
// of example.idl: attributes, functions, parameters with their defaults, the enumeration, the
// class, names, documentation, references between types, and the checks of every method.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

#include "automation/typelib_resource.h"
#include "example_module.h"
#include "test_support.h"

namespace typelib_test {
namespace {

using namespace example;

class TypeLibTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(Load(EXAMPLE_MODULE, lib_), S_OK); }

    ComPtr<ITypeInfo> Info(const GUID& guid) {
        ComPtr<ITypeInfo> info;
        EXPECT_EQ(lib_->GetTypeInfoOfGuid(guid, info.put()), S_OK);
        return info;
    }
    // The vtable twin of the dual ICalculator.
    ComPtr<ITypeInfo> Twin() {
        ComPtr<ITypeInfo> dispatch = Info(IID_ICalculator);
        HREFTYPE href = 0;
        EXPECT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &href), S_OK);
        ComPtr<ITypeInfo> twin;
        EXPECT_EQ(dispatch->GetRefTypeInfo(href, twin.put()), S_OK);
        return twin;
    }

    ComPtr<ITypeLib> lib_;
};

TEST_F(TypeLibTest, LibraryAttributesAndDocumentation) {
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_ExampleLib);
    EXPECT_EQ(attr->lcid, 0x409u);
    EXPECT_EQ(attr->syskind, SYS_WIN64);
    EXPECT_EQ(attr->wMajorVerNum, 2);
    EXPECT_EQ(attr->wMinorVerNum, 5);
    EXPECT_EQ(attr->wLibFlags, 0);
    lib_->ReleaseTLibAttr(attr);

    BSTR name = nullptr, doc = nullptr, file = nullptr;
    DWORD context = 99;
    ASSERT_EQ(lib_->GetDocumentation(-1, &name, &doc, &context, &file), S_OK);
    EXPECT_EQ(Text(name), u"ExampleLib");
    EXPECT_EQ(Text(doc), u"Runtime test library");
    EXPECT_EQ(context, 0u);
    EXPECT_EQ(file, nullptr);
    SysFreeString(name);
    SysFreeString(doc);
    // Every output may be left out.
    EXPECT_EQ(lib_->GetDocumentation(0, nullptr, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(lib_->GetDocumentation(3, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), u"Mode");
    EXPECT_EQ(Text(doc), u"How Scale scales");
    SysFreeString(name);
    SysFreeString(doc);
    name = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(lib_->GetDocumentation(4, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(lib_->GetDocumentation(-2, nullptr, nullptr, nullptr, nullptr),
              TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeLibTest, TypesInTheOrderWritten) {
    ASSERT_EQ(lib_->GetTypeInfoCount(), 4u);
    const struct {
        const char16_t* name;
        TYPEKIND kind;
        GUID guid;
    } expected[] = {
        {u"ICalculator", TKIND_DISPATCH, IID_ICalculator},
        {u"IPlain", TKIND_INTERFACE, IID_IPlain},
        {u"Calculator", TKIND_COCLASS, CLSID_Calculator},
        {u"Mode", TKIND_ENUM, GUID_Mode},
    };
    for (UINT i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        TYPEKIND kind{};
        ASSERT_EQ(lib_->GetTypeInfoType(i, &kind), S_OK);
        EXPECT_EQ(kind, expected[i].kind);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib_->GetTypeInfo(i, info.put()), S_OK);
        TypeAttr attr(info.get());
        EXPECT_EQ(attr->typekind, expected[i].kind);
        EXPECT_EQ(attr->guid, expected[i].guid);
        EXPECT_EQ(attr->lcid, 0x409u);
        BSTR name = nullptr;
        ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(Text(name), expected[i].name);
        SysFreeString(name);
        // The same type through its GUID, and the same object while it is held.
        ComPtr<ITypeInfo> again = Info(expected[i].guid);
        EXPECT_EQ(again.get(), info.get());
        ComPtr<ITypeLib> containing;
        UINT index = 99;
        ASSERT_EQ(info->GetContainingTypeLib(containing.put(), &index), S_OK);
        EXPECT_EQ(containing.get(), lib_.get());
        EXPECT_EQ(index, i);
    }
    ComPtr<ITypeInfo> none;
    EXPECT_EQ(lib_->GetTypeInfo(4, none.put()), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(CLSID_PSOAInterface, none.put()), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(GUID_NULL, none.put()), TYPE_E_ELEMENTNOTFOUND);
    TYPEKIND kind{};
    EXPECT_EQ(lib_->GetTypeInfoType(4, &kind), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeLibTest, TypeAttributes) {
    const WORD dualFlags =
        TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE;
    {
        ComPtr<ITypeInfo> info = Info(IID_ICalculator);
        TypeAttr a(info.get());
        EXPECT_EQ(a->wTypeFlags, dualFlags);
        EXPECT_EQ(a->cFuncs, 9);
        EXPECT_EQ(a->cVars, 0);
        EXPECT_EQ(a->cImplTypes, 0);
        EXPECT_EQ(a->cbSizeVft, (7 + 9) * sizeof(void*));
        EXPECT_EQ(a->memidConstructor, MEMBERID_NIL);
    }
    {
        ComPtr<ITypeInfo> twin = Twin();
        TypeAttr a(twin.get());
        EXPECT_EQ(a->typekind, TKIND_INTERFACE);
        EXPECT_EQ(a->guid, IID_ICalculator);
        EXPECT_EQ(a->wTypeFlags, dualFlags);
        EXPECT_EQ(a->cFuncs, 9);
        EXPECT_EQ(a->cbSizeVft, (7 + 9) * sizeof(void*));
    }
    {
        ComPtr<ITypeInfo> info = Info(IID_IPlain);
        TypeAttr a(info.get());
        EXPECT_EQ(a->wTypeFlags, TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FHIDDEN);
        EXPECT_EQ(a->cFuncs, 1);
        EXPECT_EQ(a->cbSizeVft, (3 + 1) * sizeof(void*));
    }
    {
        ComPtr<ITypeInfo> info = Info(CLSID_Calculator);
        TypeAttr a(info.get());
        EXPECT_EQ(a->wTypeFlags, TYPEFLAG_FCANCREATE);
        EXPECT_EQ(a->cImplTypes, 2);
        EXPECT_EQ(a->cFuncs, 0);
    }
    {
        ComPtr<ITypeInfo> info = Info(GUID_Mode);
        TypeAttr a(info.get());
        EXPECT_EQ(a->wTypeFlags, 0);
        EXPECT_EQ(a->cVars, 4);
        EXPECT_EQ(a->cbSizeInstance, 4u);
    }
}

struct FuncRow {
    const char16_t* name;
    MEMBERID memid;
    INVOKEKIND invkind;
    SHORT dispatchParams;  // without the retval
    SHORT vtableParams;    // with it
    SHORT optional;
    VARTYPE result;  // the dispatch view's result type
    WORD flags;
};

const FuncRow kCalculatorFunctions[] = {
    {u"Add", DISPID_Add, INVOKE_FUNC, 2, 3, 0, VT_I4, 0},
    {u"Scale", DISPID_Scale, INVOKE_FUNC, 4, 5, 3, VT_VARIANT, 0},
    {u"Increment", DISPID_Increment, INVOKE_FUNC, 1, 1, 0, VT_VOID, 0},
    {u"Describe", DISPID_Describe, INVOKE_FUNC, 4, 5, 3, VT_BSTR, 0},
    {u"Fail", DISPID_Fail, INVOKE_FUNC, 1, 1, 0, VT_VOID, 0},
    {u"Last", DISPID_Last, INVOKE_PROPERTYGET, 0, 1, 0, VT_I4, 0},
    {u"Label", DISPID_Label, INVOKE_PROPERTYGET, 0, 1, 0, VT_BSTR, 0},
    {u"Label", DISPID_Label, INVOKE_PROPERTYPUT, 1, 1, 0, VT_VOID, 0},
    {u"Wide", DISPID_Wide, INVOKE_FUNC, 6, 7, 0, VT_VARIANT, FUNCFLAG_FHIDDEN},
};

TEST_F(TypeLibTest, FunctionsOfBothViews) {
    ComPtr<ITypeInfo> dispatch = Info(IID_ICalculator);
    ComPtr<ITypeInfo> twin = Twin();
    for (UINT i = 0; i < std::size(kCalculatorFunctions); ++i) {
        const FuncRow& row = kCalculatorFunctions[i];
        SCOPED_TRACE(i);
        FuncDesc d(dispatch.get(), i);
        EXPECT_EQ(d->memid, row.memid);
        EXPECT_EQ(d->invkind, row.invkind);
        EXPECT_EQ(d->funckind, FUNC_DISPATCH);
        EXPECT_EQ(d->callconv, CC_STDCALL);
        EXPECT_EQ(d->cParams, row.dispatchParams);
        EXPECT_EQ(d->cParamsOpt, row.optional);
        EXPECT_EQ(d->oVft, static_cast<SHORT>((7 + i) * sizeof(void*)));
        EXPECT_EQ(d->elemdescFunc.tdesc.vt, row.result);
        EXPECT_EQ(d->wFuncFlags, row.flags);
        EXPECT_EQ(d->cScodes, 0);

        FuncDesc v(twin.get(), i);
        EXPECT_EQ(v->memid, row.memid);
        EXPECT_EQ(v->invkind, row.invkind);
        EXPECT_EQ(v->funckind, FUNC_PUREVIRTUAL);
        EXPECT_EQ(v->cParams, row.vtableParams);
        EXPECT_EQ(v->oVft, d->oVft);
        EXPECT_EQ(v->elemdescFunc.tdesc.vt, VT_HRESULT);
        if (row.vtableParams > row.dispatchParams) {
            // The retval is the vtable view's last parameter: a pointer to the dispatch result.
            const ELEMDESC& retval = v->lprgelemdescParam[v->cParams - 1];
            EXPECT_EQ(retval.paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
            ASSERT_EQ(retval.tdesc.vt, VT_PTR);
            EXPECT_EQ(retval.tdesc.lptdesc->vt, row.result);
        }

        BSTR name = nullptr;
        ASSERT_EQ(dispatch->GetDocumentation(row.memid, &name, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(Text(name), row.name);
        SysFreeString(name);
    }
    FUNCDESC* none = reinterpret_cast<FUNCDESC*>(1);
    EXPECT_EQ(dispatch->GetFuncDesc(9, &none), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(none, nullptr);

    ComPtr<ITypeInfo> plain = Info(IID_IPlain);
    FuncDesc ping(plain.get(), 0);
    EXPECT_EQ(ping->oVft, static_cast<SHORT>(3 * sizeof(void*)));
    EXPECT_EQ(ping->funckind, FUNC_PUREVIRTUAL);
    EXPECT_EQ(ping->cParams, 1);
    EXPECT_EQ(ping->elemdescFunc.tdesc.vt, VT_HRESULT);
}

TEST_F(TypeLibTest, ParametersWithTheirFlagsTypesAndDefaults) {
    ComPtr<ITypeInfo> dispatch = Info(IID_ICalculator);
    const USHORT inOut = PARAMFLAG_FIN | PARAMFLAG_FOUT;
    const USHORT defaulted = PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
    {
        FuncDesc scale(dispatch.get(), 1);
        const ELEMDESC* p = scale->lprgelemdescParam;
        const USHORT flags[] = {inOut, inOut | defaulted, inOut | defaulted, inOut | defaulted};
        const VARTYPE pointee[] = {VT_I4, VT_I4, VT_USERDEFINED, VT_BOOL};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(p[i].paramdesc.wParamFlags, flags[i]);
            ASSERT_EQ(p[i].tdesc.vt, VT_PTR);
            EXPECT_EQ(p[i].tdesc.lptdesc->vt, pointee[i]);
        }
        EXPECT_EQ(p[0].paramdesc.pparamdescex, nullptr);
        const PARAMDESCEX* factor = p[1].paramdesc.pparamdescex;
        ASSERT_NE(factor, nullptr);
        EXPECT_EQ(factor->cBytes, sizeof(PARAMDESCEX));
        EXPECT_EQ(factor->varDefaultValue.vt, VT_I4);
        EXPECT_EQ(factor->varDefaultValue.lVal, 2);
        EXPECT_EQ(p[2].paramdesc.pparamdescex->varDefaultValue.vt, VT_I4);
        EXPECT_EQ(p[2].paramdesc.pparamdescex->varDefaultValue.lVal, Doubling);
        EXPECT_EQ(p[3].paramdesc.pparamdescex->varDefaultValue.vt, VT_BOOL);
        EXPECT_EQ(p[3].paramdesc.pparamdescex->varDefaultValue.boolVal, VARIANT_FALSE);

        // The enumeration parameter refers to Mode's type info.
        ComPtr<ITypeInfo> mode;
        ASSERT_EQ(dispatch->GetRefTypeInfo(p[2].tdesc.lptdesc->hreftype, mode.put()), S_OK);
        TypeAttr attr(mode.get());
        EXPECT_EQ(attr->typekind, TKIND_ENUM);
        EXPECT_EQ(attr->guid, GUID_Mode);
    }
    {
        FuncDesc describe(dispatch.get(), 3);
        const ELEMDESC* p = describe->lprgelemdescParam;
        EXPECT_EQ(p[0].tdesc.vt, VT_BSTR);
        EXPECT_EQ(p[0].paramdesc.wParamFlags, PARAMFLAG_FIN);
        EXPECT_EQ(p[1].tdesc.vt, VT_R8);
        EXPECT_EQ(p[1].paramdesc.wParamFlags, PARAMFLAG_FIN | defaulted);
        EXPECT_EQ(p[1].paramdesc.pparamdescex->varDefaultValue.vt, VT_R8);
        EXPECT_EQ(p[1].paramdesc.pparamdescex->varDefaultValue.dblVal, 1.5);
        EXPECT_EQ(p[2].paramdesc.pparamdescex->varDefaultValue.vt, VT_BSTR);
        EXPECT_EQ(Text(p[2].paramdesc.pparamdescex->varDefaultValue.bstrVal), u"none");
        EXPECT_EQ(p[3].tdesc.vt, VT_VARIANT);
        EXPECT_EQ(p[3].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOPT);
        EXPECT_EQ(p[3].paramdesc.pparamdescex, nullptr);
    }
    {
        FuncDesc wide(dispatch.get(), 8);
        const VARTYPE types[] = {VT_I8, VT_I2, VT_UI1, VT_R4, VT_DISPATCH, VT_UNKNOWN};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(wide->lprgelemdescParam[i].tdesc.vt, types[i]) << i;
    }
}

TEST_F(TypeLibTest, EnumerationMembers) {
    ComPtr<ITypeInfo> mode = Info(GUID_Mode);
    const struct {
        const char16_t* name;
        LONG value;
        const char16_t* help;
    } expected[] = {{u"Doubling", 0, u""},
                    {u"Tripling", 1, u""},
                    {u"Keeping", 7, u"no change"},
                    {u"Last", -2, u""}};
    for (UINT i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        VarDesc v(mode.get(), i);
        EXPECT_EQ(v->varkind, VAR_CONST);
        ASSERT_NE(v->lpvarValue, nullptr);
        EXPECT_EQ(v->lpvarValue->vt, VT_I4);
        EXPECT_EQ(v->lpvarValue->lVal, expected[i].value);
        EXPECT_EQ(v->elemdescVar.tdesc.vt, VT_I4);
        BSTR names[2] = {};
        UINT count = 0;
        ASSERT_EQ(mode->GetNames(v->memid, names, 2, &count), S_OK);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(Text(names[0]), expected[i].name);
        SysFreeString(names[0]);
        BSTR help = nullptr;
        ASSERT_EQ(mode->GetDocumentation(v->memid, nullptr, &help, nullptr, nullptr), S_OK);
        EXPECT_EQ(Text(help), expected[i].help);
        SysFreeString(help);
        LPOLESTR lookup[] = {const_cast<LPOLESTR>(expected[i].name)};
        MEMBERID id = 0;
        EXPECT_EQ(mode->GetIDsOfNames(lookup, 1, &id), S_OK);
        EXPECT_EQ(id, v->memid);
    }
    VARDESC* none = reinterpret_cast<VARDESC*>(1);
    EXPECT_EQ(mode->GetVarDesc(4, &none), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(none, nullptr);
}

TEST_F(TypeLibTest, ClassAndDualNavigation) {
    ComPtr<ITypeInfo> coclass = Info(CLSID_Calculator);
    const struct {
        GUID iid;
        TYPEKIND kind;
        INT flags;
    } expected[] = {{IID_ICalculator, TKIND_DISPATCH, IMPLTYPEFLAG_FDEFAULT},
                    {IID_IPlain, TKIND_INTERFACE, 0}};
    for (UINT i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        HREFTYPE href = 0;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &href), S_OK);
        INT flags = -1;
        ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ(flags, expected[i].flags);
        ComPtr<ITypeInfo> implemented;
        ASSERT_EQ(coclass->GetRefTypeInfo(href, implemented.put()), S_OK);
        TypeAttr attr(implemented.get());
        EXPECT_EQ(attr->guid, expected[i].iid);
        EXPECT_EQ(attr->typekind, expected[i].kind);
    }
    HREFTYPE href = 0;
    INT flags = 0;
    EXPECT_EQ(coclass->GetRefTypeOfImplType(2, &href), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(coclass->GetImplTypeFlags(2, &flags), TYPE_E_ELEMENTNOTFOUND);

    // The dispatch view reaches its twin at -1; the twin and other kinds have nothing there.
    ComPtr<ITypeInfo> twin = Twin();
    EXPECT_EQ(twin->GetRefTypeOfImplType(static_cast<UINT>(-1), &href), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(Info(IID_IPlain)->GetRefTypeOfImplType(static_cast<UINT>(-1), &href),
              TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(Info(GUID_Mode)->GetRefTypeOfImplType(0, &href), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(Info(IID_ICalculator)->GetImplTypeFlags(static_cast<UINT>(-1), &flags), S_OK);

    // References that name nothing are refused.
    ComPtr<ITypeInfo> none;
    for (HREFTYPE bad : {HREFTYPE{8}, HREFTYPE{3}, HREFTYPE{0xFFFFFFFF}, HREFTYPE{0x80000000}})
        EXPECT_EQ(coclass->GetRefTypeInfo(bad, none.put()), TYPE_E_ELEMENTNOTFOUND) << bad;
}

TEST_F(TypeLibTest, NamesOfMembersAndParameters) {
    ComPtr<ITypeInfo> dispatch = Info(IID_ICalculator);
    ComPtr<ITypeInfo> twin = Twin();
    auto names = [](ITypeInfo* info, MEMBERID id, UINT max) {
        std::vector<BSTR> out(max, nullptr);
        UINT count = 0;
        EXPECT_EQ(info->GetNames(id, out.data(), max, &count), S_OK);
        std::vector<std::u16string> text;
        for (UINT i = 0; i < count; ++i) {
            text.push_back(Text(out[i]));
            SysFreeString(out[i]);
        }
        return text;
    };
    using V = std::vector<std::u16string>;
    EXPECT_EQ(names(dispatch.get(), DISPID_Scale, 10),
              (V{u"Scale", u"value", u"factor", u"mode", u"negate"}));
    EXPECT_EQ(names(twin.get(), DISPID_Scale, 10),
              (V{u"Scale", u"value", u"factor", u"mode", u"negate", u"result"}));
    EXPECT_EQ(names(dispatch.get(), DISPID_Scale, 2), (V{u"Scale", u"value"}));
    EXPECT_EQ(names(dispatch.get(), DISPID_Last, 10), (V{u"Last"}));
    BSTR one = nullptr;
    UINT count = 7;
    EXPECT_EQ(dispatch->GetNames(0x1234, &one, 1, &count), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(count, 0u);

    // Case does not matter; an unknown name gets MEMBERID_NIL and the others are still found.
    std::u16string n0 = u"sCALE", n1 = u"NEGATE", n2 = u"nothing", n3 = u"Factor";
    LPOLESTR lookup[] = {n0.data(), n1.data(), n2.data(), n3.data()};
    MEMBERID ids[4] = {};
    EXPECT_EQ(dispatch->GetIDsOfNames(lookup, 4, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_Scale);
    EXPECT_EQ(ids[1], 3);
    EXPECT_EQ(ids[2], MEMBERID_NIL);
    EXPECT_EQ(ids[3], 1);
    // The retval is no argument of the dispatch view.
    std::u16string r0 = u"Add", r1 = u"result";
    LPOLESTR retval[] = {r0.data(), r1.data()};
    EXPECT_EQ(dispatch->GetIDsOfNames(retval, 2, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[1], MEMBERID_NIL);
    std::u16string u0 = u"Nope";
    LPOLESTR unknown[] = {u0.data(), r1.data()};
    EXPECT_EQ(dispatch->GetIDsOfNames(unknown, 2, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], MEMBERID_NIL);
    EXPECT_EQ(ids[1], MEMBERID_NIL);
    // The setter's parameter is found through the shared property name.
    std::u16string l0 = u"label", l1 = u"VALUE";
    LPOLESTR label[] = {l0.data(), l1.data()};
    EXPECT_EQ(dispatch->GetIDsOfNames(label, 2, ids), S_OK);
    EXPECT_EQ(ids[0], DISPID_Label);
    EXPECT_EQ(ids[1], 0);
}

TEST_F(TypeLibTest, IsNameAndFindName) {
    std::u16string buffer = u"iCALCULATOR";
    BOOL found = FALSE;
    ASSERT_EQ(lib_->IsName(buffer.data(), 0, &found), S_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(buffer, u"ICalculator");  // the library's own spelling
    buffer = u"negate";
    ASSERT_EQ(lib_->IsName(buffer.data(), 0, &found), S_OK);
    EXPECT_TRUE(found);
    buffer = u"Nothing";
    ASSERT_EQ(lib_->IsName(buffer.data(), 0, &found), S_OK);
    EXPECT_FALSE(found);
    EXPECT_EQ(buffer, u"Nothing");

    // "Last" is both a property of ICalculator and a member of Mode.
    buffer = u"last";
    ITypeInfo* infos[4] = {};
    MEMBERID ids[4] = {};
    USHORT count = 4;
    ASSERT_EQ(lib_->FindName(buffer.data(), 0, infos, ids, &count), S_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ids[0], DISPID_Last);
    EXPECT_EQ(ids[1], 0x40000003);
    {
        TypeAttr a0(infos[0]), a1(infos[1]);
        EXPECT_EQ(a0->guid, IID_ICalculator);
        EXPECT_EQ(a1->guid, GUID_Mode);
    }
    for (USHORT i = 0; i < count; ++i)
        infos[i]->Release();
    count = 1;
    buffer = u"Label";  // getter and setter share one name and id: found once
    ASSERT_EQ(lib_->FindName(buffer.data(), 0, infos, ids, &count), S_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ids[0], DISPID_Label);
    infos[0]->Release();
    count = 4;
    buffer = u"Nothing";
    ASSERT_EQ(lib_->FindName(buffer.data(), 0, infos, ids, &count), S_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(TypeLibTest, UnsupportedMethodsClearTheirOutputs) {
    ComPtr<ITypeInfo> info = Info(IID_ICalculator);
    ITypeComp* comp = reinterpret_cast<ITypeComp*>(1);
    EXPECT_EQ(info->GetTypeComp(&comp), E_NOTIMPL);
    EXPECT_EQ(comp, nullptr);
    comp = reinterpret_cast<ITypeComp*>(1);
    EXPECT_EQ(lib_->GetTypeComp(&comp), E_NOTIMPL);
    EXPECT_EQ(comp, nullptr);
    BSTR dll = reinterpret_cast<BSTR>(1), entry = reinterpret_cast<BSTR>(1);
    WORD ordinal = 5;
    EXPECT_EQ(info->GetDllEntry(DISPID_Add, INVOKE_FUNC, &dll, &entry, &ordinal), E_NOTIMPL);
    EXPECT_EQ(dll, nullptr);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(ordinal, 0);
    PVOID address = &ordinal;
    EXPECT_EQ(info->AddressOfMember(DISPID_Add, INVOKE_FUNC, &address), E_NOTIMPL);
    EXPECT_EQ(address, nullptr);
    PVOID object = &ordinal;
    EXPECT_EQ(info->CreateInstance(nullptr, IID_IUnknown, &object), E_NOTIMPL);
    EXPECT_EQ(object, nullptr);
    BSTR mops = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(info->GetMops(DISPID_Add, &mops), E_NOTIMPL);
    EXPECT_EQ(mops, nullptr);
    DISPPARAMS none{};
    EXPECT_EQ(info->Invoke(nullptr, DISPID_Add, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              E_NOTIMPL);
}

TEST_F(TypeLibTest, NullPointersAreRefused) {
    ComPtr<ITypeInfo> info = Info(IID_ICalculator);
    BSTR name = nullptr;
    MEMBERID id = 0;
    LPOLESTR names[] = {nullptr};
    std::u16string text = u"Add";
    EXPECT_EQ(lib_->GetTypeInfo(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(lib_->GetTypeInfoType(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(IID_ICalculator, nullptr), E_INVALIDARG);
    EXPECT_EQ(lib_->GetLibAttr(nullptr), E_INVALIDARG);
    EXPECT_EQ(lib_->IsName(nullptr, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(lib_->FindName(text.data(), 0, nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetTypeAttr(nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetFuncDesc(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetVarDesc(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetNames(DISPID_Add, nullptr, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetNames(DISPID_Add, &name, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetRefTypeOfImplType(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetImplTypeFlags(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetIDsOfNames(nullptr, 1, &id), E_INVALIDARG);
    EXPECT_EQ(info->GetIDsOfNames(names, 0, &id), E_INVALIDARG);
    EXPECT_EQ(info->GetIDsOfNames(names, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(info->GetRefTypeInfo(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetContainingTypeLib(nullptr, nullptr), E_INVALIDARG);
    // Releasing what was never handed out, or nothing, is harmless.
    info->ReleaseTypeAttr(nullptr);
    info->ReleaseFuncDesc(nullptr);
    info->ReleaseVarDesc(nullptr);
    lib_->ReleaseTLibAttr(nullptr);
}

TEST_F(TypeLibTest, RecordsLeftUnreleasedGoWithTheirTypeInfo) {
    // Under the leak checkers this shows that a type info frees what was not given back.
    ComPtr<ITypeInfo> info = Info(IID_ICalculator);
    TYPEATTR* attr = nullptr;
    FUNCDESC* func = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    ASSERT_EQ(info->GetFuncDesc(3, &func), S_OK);  // with a BSTR default
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(lib_->GetLibAttr(&libAttr), S_OK);
}

TEST(LoadTypeLibTest, BareFileAndModuleGiveTheSameLibrary) {
    ComPtr<ITypeLib> fromModule, fromFile;
    ASSERT_EQ(Load(EXAMPLE_MODULE, fromModule), S_OK);
    ASSERT_EQ(Load(EXAMPLE_TLB, fromFile), S_OK);
    for (ITypeLib* lib : {fromModule.get(), fromFile.get()}) {
        TLIBATTR* attr = nullptr;
        ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
        EXPECT_EQ(attr->guid, LIBID_ExampleLib);
        lib->ReleaseTLibAttr(attr);
        EXPECT_EQ(lib->GetTypeInfoCount(), 4u);
    }
    // The module's file as the module itself finds it.
    ComPtr<ITypeLib> own;
    ASSERT_EQ(automation::LoadModuleTypeLib(reinterpret_cast<const void*>(&ExampleCreateCalculator),
                                            own.put()),
              S_OK);
    EXPECT_EQ(own->GetTypeInfoCount(), 4u);
}

TEST(LoadTypeLibTest, AModuleDescribesItselfFromWhatIsLoaded) {
    // A module's file replaced after it was loaded (a newer version installed meanwhile, or
    // anything else): the loaded code keeps the type information it was built with.
    TempFolder dir;
    const std::filesystem::path copy = dir / "example_copy.so";
    std::filesystem::copy_file(EXAMPLE_MODULE, copy);
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle) << dlerror();
    // Replaced the way installers replace a file: a new one renamed over it.
    WriteBytes(dir / "new", {'n', 'o', ' ', 'm', 'o', 'd', 'u', 'l', 'e', '\n'});
    std::filesystem::rename(dir / "new", copy);
    {
        auto create = reinterpret_cast<decltype(&ExampleCreateCalculator)>(
            dlsym(handle, "ExampleCreateCalculator"));
        ASSERT_TRUE(create);
        ComPtr<IDispatch> calculator;
        ASSERT_EQ(create(IID_IDispatch, calculator.put_void()), S_OK);
        LPOLESTR names[] = {const_cast<LPOLESTR>(u"Add")};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(calculator->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, 0x60030000);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(calculator->GetTypeInfo(0, 0, info.put()), S_OK);
        ComPtr<ITypeLib> lib;
        UINT index = 0;
        ASSERT_EQ(info->GetContainingTypeLib(lib.put(), &index), S_OK);
        EXPECT_EQ(lib->GetTypeInfoCount(), 4u);
    }
    // What the file holds now is no type library.
    ComPtr<ITypeLib> fromFile;
    EXPECT_EQ(Load(copy, fromFile), TYPE_E_UNSUPFORMAT);
    dlclose(handle);
}

TEST(LoadTypeLibTest, TypeLibFromMemoryRefusesNothingToRead) {
    ITypeLib* lib = reinterpret_cast<ITypeLib*>(1);
    EXPECT_EQ(AutomationLoadTypeLibFromMemory(nullptr, 4, &lib), E_INVALIDARG);
    EXPECT_EQ(lib, nullptr);
    const std::uint8_t byte = 0;
    EXPECT_EQ(AutomationLoadTypeLibFromMemory(&byte, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(AutomationLoadTypeLibFromMemory(&byte, 0, &lib), TYPE_E_UNSUPFORMAT);
    EXPECT_EQ(lib, nullptr);
}

TEST(LoadTypeLibTest, ReadingAModuleRunsNoneOfItsCode) {
    // Loading this module would abort the test program.
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(Load(TRIPWIRE_MODULE, lib), S_OK);
    EXPECT_EQ(lib->GetTypeInfoCount(), 4u);
}

TEST(LoadTypeLibTest, FilesThatAreNoTypeLibrary) {
    TempFolder dir;
    WriteBytes(dir / "empty", {});
    WriteBytes(dir / "text", {'h', 'e', 'l', 'l', 'o', '\n'});
    const struct {
        std::filesystem::path path;
        HRESULT hr;
    } cases[] = {
        {dir / "missing.tlb", TYPE_E_CANTLOADLIBRARY},
        {dir.path(), TYPE_E_CANTLOADLIBRARY},  // a folder
        {dir / "empty", TYPE_E_UNSUPFORMAT},
        {dir / "text", TYPE_E_UNSUPFORMAT},
        {"/proc/self/status", TYPE_E_UNSUPFORMAT},          // reads as empty: stat size 0
        {AUTOMATION_LIBRARY_FILE, TYPE_E_CANTLOADLIBRARY},  // a module without a type library
    };
    for (const auto& c : cases) {
        ComPtr<ITypeLib> lib;
        EXPECT_EQ(Load(c.path, lib), c.hr) << c.path;
        EXPECT_FALSE(lib);
    }
    ITypeLib* lib = reinterpret_cast<ITypeLib*>(1);
    EXPECT_EQ(LoadTypeLib(nullptr, &lib), E_INVALIDARG);
    EXPECT_EQ(lib, nullptr);
    EXPECT_EQ(LoadTypeLib(u"", &lib), E_INVALIDARG);
    EXPECT_EQ(LoadTypeLib(u"x.tlb", nullptr), E_INVALIDARG);
    const char16_t unpaired[] = {u'/', 0xD800, u'x', 0};
    EXPECT_EQ(LoadTypeLib(unpaired, &lib), TYPE_E_CANTLOADLIBRARY);
}

TEST(LoadTypeLibTest, FifoDoesNotBlock) {
    TempFolder dir;
    std::filesystem::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(Load(fifo, lib), TYPE_E_CANTLOADLIBRARY);
}

}  // namespace
}  // namespace typelib_test
