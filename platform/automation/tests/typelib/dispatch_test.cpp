// The dispatch helper over the test module's Calculator: each member called early (vtable) and
// late (GetIDsOfNames + Invoke) with the same result; argument order, named arguments, defaults,
// by-reference parameters, coercion, every DISP_E_* path, and a failing member whose error
// information both kinds of caller read back the same.
#include <cstring>
#include <functional>

#include "automation/dispatch.h"
#include "example_module.h"
#include "test_support.h"

namespace typelib_test {
namespace {

using namespace example;
using automation::Bstr;
using automation::Variant;

// These helpers return a VARIANT by value, which copies the bits and not what they point to.
// Exactly one holder may clear the result; in these tests that is the Call it is put into.
VARIANT I4(LONG v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_I4;
    r.lVal = v;
    return r;
}
VARIANT R8(double v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_R8;
    r.dblVal = v;
    return r;
}
// The caller owns the string: arguments are cleared with ClearAll.
VARIANT Str(std::u16string_view s) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BSTR;
    // The length is passed on, so the view need not be terminated and may contain zeros.
    r.bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return r;
}
// The conventional mark for a positional argument left out: VT_ERROR carrying
// DISP_E_PARAMNOTFOUND. It keeps the place, so that later arguments still line up.
VARIANT Missing() {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_ERROR;
    r.scode = DISP_E_PARAMNOTFOUND;
    return r;
}
// Stores the bare pointer. VariantClear does not free what a VT_BYREF variant points to, so p
// stays the caller's and has to outlive the call. Nothing checks that vt describes T.
template <class T>
VARIANT ByRef(VARTYPE vt, T* p) {
    VARIANT r;
    VariantInit(&r);
    r.vt = static_cast<VARTYPE>(VT_BYREF | vt);
    r.byref = p;
    return r;
}

// One Invoke: arguments as the caller writes them (first argument first); they are reversed
// into rgvarg as the protocol wants, named arguments (dispid, value) placed ahead.
struct Call {
    // On copies these bits into rgvarg, and the destructor clears that copy alone. Clearing both
    // would free the same strings twice.
    std::vector<VARIANT> args;
    std::vector<std::pair<DISPID, VARIANT>> named;
    WORD flags = DISPATCH_METHOD;
    IID riid = IID_NULL;
    // When false, Invoke gets a null pointer in place of the result; wantException does the same
    // for the EXCEPINFO.
    bool wantResult = true;
    bool wantException = true;

    Variant result;
    // Zeroed at the start, because the destructor frees its three strings even if Invoke wrote
    // nothing.
    EXCEPINFO exception{};
    // A value no argument index here can have, so a test can tell that Invoke left it alone.
    UINT argErr = 12345;
    // Kept after the call, so that a test can see whether Invoke changed the caller's own
    // variants.
    std::vector<VARIANT> rgvarg;

    // Clearing rgvarg frees the strings and drops the object references handed over as arguments.
    // SysFreeString accepts null, so fields that were not filled need no test.
    ~Call() {
        for (VARIANT& v : rgvarg)
            VariantClear(&v);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }

    // Use a Call once: rgvarg is appended to and not emptied, so a second call would send the
    // arguments twice. With args a, b and named (3, x), rgvarg is x, b, a and ids is 3, giving
    // cArgs 3 and cNamedArgs 1. Argument error indexes count in that order.
    HRESULT On(IDispatch* object, DISPID id) {
        std::vector<DISPID> ids;
        for (auto& [dispid, value] : named) {
            rgvarg.push_back(value);
            ids.push_back(dispid);
        }
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            rgvarg.push_back(*it);
        // cArgs includes the named arguments. The struct points into both vectors, so neither may
        // grow before Invoke returns.
        DISPPARAMS params{rgvarg.data(), ids.data(), static_cast<UINT>(rgvarg.size()),
                          static_cast<UINT>(ids.size())};
        return object->Invoke(id, riid, LOCALE_USER_DEFAULT, flags, &params,
                              wantResult ? result.put() : nullptr,
                              wantException ? &exception : nullptr, &argErr);
    }
};

class DispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets its own calculator, so Last and Label start fresh. Both pointers lead to
        // the same object, which lets a test change it through one and look through the other. A
        // failure here skips the test body.
        ASSERT_EQ(ExampleCreateCalculator(IID_ICalculator, calc_.put_void()), S_OK);
        ASSERT_EQ(calc_.As(dispatch_), S_OK);
    }

    // Takes the name by value because LPOLESTR points to writable characters, which this copy
    // provides.
    DISPID Id(std::u16string name) {
        LPOLESTR names[] = {name.data()};
        DISPID id = 0;
        EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        return id;
    }

    ComPtr<ICalculator> calc_;
    ComPtr<IDispatch> dispatch_;
};

TEST_F(DispatchTest, TypeInfoIsTheDispatchView) {
    UINT count = 0;
    ASSERT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()), S_OK);
    TypeAttr attr(info.get());
    // A dual interface has two descriptions under one GUID. GetTypeInfo is expected to give the
    // dispatch one; the vtable one has TKIND_INTERFACE.
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->guid, IID_ICalculator);
    // A recognisable non-null value, so that the reset to null can be seen. It has to be a raw
    // pointer, as a ComPtr would try to release it.
    ITypeInfo* none = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(dispatch_->GetTypeInfo(1, LOCALE_USER_DEFAULT, &none), DISP_E_BADINDEX);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(dispatch_->GetTypeInfoCount(nullptr), E_INVALIDARG);
    EXPECT_EQ(dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, nullptr), E_INVALIDARG);
}

TEST_F(DispatchTest, NamesMatchRegardlessOfCase) {
    EXPECT_EQ(Id(u"add"), DISPID_Add);
    EXPECT_EQ(Id(u"DESCRIBE"), DISPID_Describe);
    EXPECT_EQ(Id(u"label"), DISPID_Label);
    std::u16string n0 = u"Describe", n1 = u"SUFFIX", n2 = u"bogus", n3 = u"text";
    // The first name is the member and the others are its parameters. A parameter's id is its
    // position from 0, so SUFFIX gives 2 and text gives 0.
    LPOLESTR names[] = {n0.data(), n1.data(), n2.data(), n3.data()};
    DISPID ids[4] = {};
    // One unknown name makes the whole call fail, yet the ids of the names that were found are
    // still filled in.
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 4, LOCALE_USER_DEFAULT, ids),
              DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_Describe);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], DISPID_UNKNOWN);
    EXPECT_EQ(ids[3], 0);
    std::u16string unknown = u"Subtract";
    LPOLESTR one[] = {unknown.data()};
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, one, 1, LOCALE_USER_DEFAULT, ids),
              DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    // The interface id is reserved and must be IID_NULL. The name is unknown as well, so the code
    // shows that the id is checked first.
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_IDispatch, one, 1, LOCALE_USER_DEFAULT, ids),
              DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTest, ArgumentsArriveInDeclaredOrder) {
    BSTR early = nullptr;
    Bstr a(u"a"), z(u"z");
    VARIANT missing = Missing();
    // A vtable caller passes all five parameters, the optional VARIANT included, so it has to
    // build the missing mark itself.
    ASSERT_EQ(calc_->Describe(a.get(), 2.0, z.get(), missing, &early), S_OK);
    // The text lists the arguments in declared order. Had rgvarg not been reversed back, z would
    // come before a.
    EXPECT_EQ(Text(early), u"a:20:z:missing");
    SysFreeString(early);

    Call late;
    // Describe's last argument is left out here, and the expected text is the same as with an
    // explicit missing mark.
    late.args = {Str(u"a"), R8(2.0), Str(u"z")};
    ASSERT_EQ(late.On(dispatch_.get(), DISPID_Describe), S_OK);
    ASSERT_EQ(late.result.vt(), VT_BSTR);
    EXPECT_EQ(Text(late.result->bstrVal), u"a:20:z:missing");
}

TEST_F(DispatchTest, LeftOutOptionalParametersTakeTheirDefaults) {
    // Early callers pass every parameter; late callers may leave the defaulted ones out.
    LONG value = 5, factor = 2;
    Mode mode = Doubling;
    VARIANT_BOOL negate = VARIANT_FALSE;
    Variant early;
    // The values passed are the ones the defaults should supply, so this call is the yardstick for
    // the late one with a single argument.
    ASSERT_EQ(calc_->Scale(&value, &factor, &mode, &negate, early.put()), S_OK);

    Call late;
    late.args = {I4(5)};
    ASSERT_EQ(late.On(dispatch_.get(), DISPID_Scale), S_OK);
    ASSERT_EQ(late.result.vt(), VT_I4);
    // Compared with the early result and then with a fixed number, so that both kinds of call
    // being wrong in the same way is noticed too.
    EXPECT_EQ(late.result->lVal, early->lVal);
    EXPECT_EQ(late.result->lVal, 10);

    // VT_ERROR / DISP_E_PARAMNOTFOUND is a left-out argument too; the default still applies.
    Call skipped;
    // The mode follows a left-out factor, so the mark has to hold the place. The expected 1010 is
    // 5 * 2 + 1000, where 2 is the default factor.
    skipped.args = {I4(5), Missing(), I4(Tripling), Missing()};
    ASSERT_EQ(skipped.On(dispatch_.get(), DISPID_Scale), S_OK);
    EXPECT_EQ(skipped.result->lVal, 1010);

    Call all;
    // The variant stores the address of negate, so the assignment on the next line still takes
    // effect: the value is read during Invoke. The expected 985 is 1000 - 5 * 3.
    all.args = {I4(5), I4(3), I4(Tripling), ByRef(VT_BOOL, &negate)};
    negate = VARIANT_TRUE;
    ASSERT_EQ(all.On(dispatch_.get(), DISPID_Scale), S_OK);
    EXPECT_EQ(all.result->lVal, 985);

    // Text and double defaults, and an optional VARIANT without one.
    Call describe;
    // Only the text is given. The expected 15 and none come from the defaults, while the VARIANT
    // has no default and arrives as missing.
    describe.args = {Str(u"x")};
    ASSERT_EQ(describe.On(dispatch_.get(), DISPID_Describe), S_OK);
    EXPECT_EQ(Text(describe.result->bstrVal), u"x:15:none:missing");
}

TEST_F(DispatchTest, NamedArguments) {
    Call late;
    late.args = {Str(u"t")};
    // rgvarg becomes 7, named, t with ids 3 and 2. The ids need not be in declared order, t fills
    // parameter 0 by position, and parameter 1 falls back to its default, which shows as 15.
    late.named = {{3, I4(7)}, {2, Str(u"named")}};
    ASSERT_EQ(late.On(dispatch_.get(), DISPID_Describe), S_OK);
    EXPECT_EQ(Text(late.result->bstrVal), u"t:15:named:7");

    // Ids that name no parameter, or one already given, are refused with their index.
    Call unknown;
    unknown.args = {Str(u"t")};
    // rgvarg is s, 1, t, so the unknown id 9 is reported as index 1.
    unknown.named = {{2, Str(u"s")}, {9, I4(1)}};
    EXPECT_EQ(unknown.On(dispatch_.get(), DISPID_Describe), DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(unknown.argErr, 1u);
    Call twice;
    twice.args = {Str(u"t")};
    // The positional t already fills parameter 0. The named duplicate stands first in rgvarg,
    // hence index 0.
    twice.named = {{0, Str(u"again")}};
    EXPECT_EQ(twice.On(dispatch_.get(), DISPID_Describe), DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(twice.argErr, 0u);
}

TEST_F(DispatchTest, ByReferenceArgumentOfTheDeclaredTypeIsWrittenBack) {
    LONG early = 41;
    ASSERT_EQ(calc_->Increment(&early), S_OK);
    EXPECT_EQ(early, 42);

    LONG value = 41;
    Call byRef;
    // VT_BYREF with VT_I4 is just what a LONG* parameter takes, so the increment has to reach the
    // caller's variable.
    byRef.args = {ByRef(VT_I4, &value)};
    ASSERT_EQ(byRef.On(dispatch_.get(), DISPID_Increment), S_OK);
    EXPECT_EQ(value, 42);

    // Another type, or a value, is coerced into a local: the caller's storage is not touched.
    SHORT small = 41;
    Call coerced;
    // The member writes a LONG, which is wider than this SHORT. Passing the address through would
    // overwrite whatever lies beside it, so the value goes through a temporary.
    coerced.args = {ByRef(VT_I2, &small)};
    ASSERT_EQ(coerced.On(dispatch_.get(), DISPID_Increment), S_OK);
    EXPECT_EQ(small, 41);
    Call byValue;
    byValue.args = {I4(41)};
    ASSERT_EQ(byValue.On(dispatch_.get(), DISPID_Increment), S_OK);
    // The variant in rgvarg must keep its type and its value; an increment done in place would
    // show 42.
    EXPECT_EQ(byValue.rgvarg[0].vt, VT_I4);
    EXPECT_EQ(byValue.rgvarg[0].lVal, 41);
    // A method without a result leaves pVarResult empty.
    EXPECT_EQ(byValue.result.vt(), VT_EMPTY);
}

TEST_F(DispatchTest, ArgumentsAreCoercedToTheDeclaredTypes) {
    LONG early = 0;
    // Each case below has to arrive at the same 40 + 2. In the rounding case 39.5 becomes 40 and
    // 2.5 becomes 2; rounding halves up would give 43.
    ASSERT_EQ(calc_->Add(40, 2, &early), S_OK);
    const struct {
        const char* what;
        // Functions and not ready-made variants, since the Call that receives an argument also
        // frees it.
        std::function<VARIANT()> a, b;
    } cases[] = {
        {"text", [] { return Str(u"40"); }, [] { return I4(2); }},
        {"double rounded to even", [] { return R8(39.5); }, [] { return R8(2.5); }},
        {"by-reference short",
         [] {
             // Static because the variant keeps only the address, and a local would be gone before
             // Invoke runs.
             static SHORT s = 40;
             return ByRef(VT_I2, &s);
         },
         [] { return I4(2); }},
        {"by-reference variant",
         [] {
             // The reference leads to a complete variant with a type of its own, which has to be
             // looked through before the number can be converted.
             static VARIANT v = I4(40);
             return ByRef(VT_VARIANT, &v);
         },
         [] { return Str(u"2"); }},
    };
    for (const auto& c : cases) {
        Call late;
        late.args = {c.a(), c.b()};
        ASSERT_EQ(late.On(dispatch_.get(), DISPID_Add), S_OK) << c.what;
        ASSERT_EQ(late.result.vt(), VT_I4) << c.what;
        EXPECT_EQ(late.result->lVal, early) << c.what;
    }
}

TEST_F(DispatchTest, EveryScalarKindReachesTheMember) {
    Variant early;
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(calc_.As(unknown), S_OK);
    // 1 << 40 does not fit in 32 bits and the other numbers are small and distinct, so a value
    // that is cut, swapped or dropped changes the sum.
    ASSERT_EQ(calc_->Wide(1LL << 40, -3, 200, 0.5f, dispatch_.get(), unknown.get(), early.put()),
              S_OK);
    Call late;
    VARIANT big, small, octet, single, object, any;
    for (VARIANT* v : {&big, &small, &octet, &single, &object, &any})
        VariantInit(v);
    big.vt = VT_I8;
    big.llVal = 1LL << 40;
    small.vt = VT_I2;
    small.iVal = -3;
    octet.vt = VT_UI1;
    octet.bVal = 200;
    single.vt = VT_R4;
    single.fltVal = 0.5f;
    object.vt = VT_DISPATCH;
    // The variant counts as an owner and is released when the Call clears it. The AddRef balances
    // that; without it the fixture's own reference would be used up. The same goes for the
    // IUnknown below.
    object.pdispVal = dispatch_.get();
    dispatch_->AddRef();
    any.vt = VT_UNKNOWN;
    any.punkVal = unknown.get();
    unknown->AddRef();
    late.args = {big, small, octet, single, object, any};
    ASSERT_EQ(late.On(dispatch_.get(), DISPID_Wide), S_OK);
    ASSERT_EQ(late.result.vt(), VT_R8);
    EXPECT_EQ(late.result->dblVal, early->dblVal);
    // The four numbers plus 1000 and 10000 with both objects passed: 1099511638973.5, which a
    // double holds exactly.
    EXPECT_EQ(late.result->dblVal, 1099511627776.0 - 3 + 200 + 0.5 + 1000 + 10000);
}

TEST_F(DispatchTest, Properties) {
    Call get;
    // Callers whose syntax cannot tell a method from a getter pass both flags, and a getter has to
    // answer to the pair.
    get.flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    ASSERT_EQ(get.On(dispatch_.get(), DISPID_Last), S_OK);
    EXPECT_EQ(get.result->lVal, 0);
    LONG sum = 0;
    // Changes Last through the vtable, so that the late read below has something other than the
    // initial 0 to find.
    ASSERT_EQ(calc_->Add(3, 4, &sum), S_OK);
    Call after;
    after.flags = DISPATCH_PROPERTYGET;
    ASSERT_EQ(after.On(dispatch_.get(), DISPID_Last), S_OK);
    LONG early = 0;
    ASSERT_EQ(calc_->get_Last(&early), S_OK);
    EXPECT_EQ(after.result->lVal, early);
    EXPECT_EQ(early, 7);

    Call put;
    put.flags = DISPATCH_PROPERTYPUT;
    // A property is set by passing the new value as a named argument with the reserved id
    // DISPID_PROPERTYPUT. A setter has no result, so none is asked for.
    put.named = {{DISPID_PROPERTYPUT, Str(u"late")}};
    put.wantResult = false;
    ASSERT_EQ(put.On(dispatch_.get(), DISPID_Label), S_OK);
    BSTR label = nullptr;
    // Read back through both kinds of call, to show that the late setter changed the object
    // itself.
    ASSERT_EQ(calc_->get_Label(&label), S_OK);
    EXPECT_EQ(Text(label), u"late");
    SysFreeString(label);
    Call read;
    read.flags = DISPATCH_PROPERTYGET;
    ASSERT_EQ(read.On(dispatch_.get(), DISPID_Label), S_OK);
    EXPECT_EQ(Text(read.result->bstrVal), u"late");

    // Last has no setter; a getter is no method.
    Call putLast;
    putLast.flags = DISPATCH_PROPERTYPUT;
    // The id of Last is valid, so the refusal must come from matching the id together with the
    // invoke kind.
    putLast.named = {{DISPID_PROPERTYPUT, I4(1)}};
    EXPECT_EQ(putLast.On(dispatch_.get(), DISPID_Last), DISP_E_MEMBERNOTFOUND);
    Call method;
    // The method flag alone, unlike the combined flags at the top of this test, does not reach a
    // getter.
    method.flags = DISPATCH_METHOD;
    EXPECT_EQ(method.On(dispatch_.get(), DISPID_Last), DISP_E_MEMBERNOTFOUND);
}

TEST_F(DispatchTest, RefusedCalls) {
    const struct {
        const char* what;
        DISPID id;
        std::function<void(Call&)> setup;
        HRESULT hr;
        UINT argErr;  // 12345: left alone
    } cases[] = {
        {"no such member", 0x1234, [](Call&) {}, DISP_E_MEMBERNOTFOUND, 12345},
        {"interface id given", DISPID_Add,
         [](Call& c) {
             // The arguments are good ones, which leaves the interface id as the only reason to
             // refuse.
             c.riid = IID_IDispatch;
             c.args = {I4(1), I4(2)};
         },
         DISP_E_UNKNOWNINTERFACE, 12345},
        {"too many arguments", DISPID_Add,
         [](Call& c) {
             c.args = {I4(1), I4(2), I4(3)};
         },
         DISP_E_BADPARAMCOUNT, 12345},
        {"required argument left out", DISPID_Add, [](Call& c) { c.args = {I4(1)}; },
         DISP_E_PARAMNOTOPTIONAL, 12345},
        {"required argument passed as missing", DISPID_Add,
         [](Call& c) {
             c.args = {Missing(), I4(1)};
         },
         DISP_E_PARAMNOTOPTIONAL, 12345},
        {"text that is no number", DISPID_Add,
         [](Call& c) {
             // abc is the first argument and therefore last in rgvarg, at index 1.
             c.args = {Str(u"abc"), I4(2)};
         },
         DISP_E_TYPEMISMATCH, 1},
        {"number too large", DISPID_Add,
         [](Call& c) {
             // The last argument comes first in rgvarg, at index 0. 1e20 is a number but far
             // beyond a LONG, so the code is overflow and not a type mismatch.
             c.args = {I4(1), R8(1e20)};
         },
         DISP_E_OVERFLOW, 0},
        {"named argument of no parameter", DISPID_Add,
         [](Call& c) {
             // Add's two required arguments are missing as well; the bad id is what has to be
             // reported.
             c.named = {{5, I4(1)}};
         },
         DISP_E_PARAMNOTFOUND, 0},
        {"setter id on a method", DISPID_Add,
         [](Call& c) {
             // The reserved id has a meaning for setters only. On a method it is one more id that
             // names no parameter.
             c.named = {{DISPID_PROPERTYPUT, I4(1)}};
         },
         DISP_E_PARAMNOTFOUND, 0},
        {"null by-reference argument", DISPID_Increment,
         [](Call& c) { c.args = {ByRef(VT_I4, static_cast<LONG*>(nullptr))}; }, E_INVALIDARG,
         12345},
        {"null by-reference variant", DISPID_Add,
         [](Call& c) {
             // Here the pointer to the inner variant is null, so it must be tested before the
             // inner type is read.
             c.args = {I4(1), ByRef(VT_VARIANT, static_cast<VARIANT*>(nullptr))};
         },
         E_INVALIDARG, 12345},
    };
    for (const auto& c : cases) {
        Call call;
        c.setup(call);
        EXPECT_EQ(call.On(dispatch_.get(), c.id), c.hr) << c.what;
        EXPECT_EQ(call.argErr, c.argErr) << c.what;
        // A refused call must not leave a result behind.
        EXPECT_EQ(call.result.vt(), VT_EMPTY) << c.what;
    }
    EXPECT_EQ(dispatch_->Invoke(DISPID_Add, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr,
                                nullptr),
              E_INVALIDARG);
    // Claims two arguments but has no array to hold them; reading rgvarg would follow a null
    // pointer.
    DISPPARAMS inconsistent{nullptr, nullptr, 2, 0};
    EXPECT_EQ(dispatch_->Invoke(DISPID_Add, IID_NULL, 0, DISPATCH_METHOD, &inconsistent, nullptr,
                                nullptr, nullptr),
              E_INVALIDARG);
    VARIANT one = I4(1);
    // Named arguments are part of the total, so two of them among one argument is impossible.
    // Trusting the count would read past one.
    DISPPARAMS moreNamed{&one, nullptr, 1, 2};
    EXPECT_EQ(dispatch_->Invoke(DISPID_Add, IID_NULL, 0, DISPATCH_METHOD, &moreNamed, nullptr,
                                nullptr, nullptr),
              E_INVALIDARG);
}

TEST_F(DispatchTest, ResultMayBeLeftOut) {
    Call late;
    late.args = {I4(1), I4(2)};
    // Add still has to store its sum somewhere when the caller passes no result pointer. Last,
    // read below, proves that the member ran.
    late.wantResult = false;
    ASSERT_EQ(late.On(dispatch_.get(), DISPID_Add), S_OK);
    LONG last = 0;
    ASSERT_EQ(calc_->get_Last(&last), S_OK);
    EXPECT_EQ(last, 3);
}

TEST_F(DispatchTest, FailingMemberReportsItsErrorInfoToBothKindsOfCaller) {
    // The member's code is 0x80040000 plus the argument, so 7 gives this one and 9 gives
    // 0x80040009 further down. The cast is needed because the literal is unsigned and HRESULT is
    // signed.
    const HRESULT failure = static_cast<HRESULT>(0x80040007u);
    ASSERT_EQ(calc_->Fail(7), failure);
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(calc_.As(support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ICalculator), S_OK);
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it, so the late call below
    // cannot pass by finding this one.
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    Bstr source, description;
    ASSERT_EQ(info->GetSource(source.put()), S_OK);
    ASSERT_EQ(info->GetDescription(description.put()), S_OK);
    EXPECT_EQ(source.view(), kErrorSource);
    EXPECT_EQ(description.view(), u"Failure 7");

    Call late;
    late.args = {I4(7)};
    ASSERT_EQ(late.On(dispatch_.get(), DISPID_Fail), DISP_E_EXCEPTION);
    // wCode and scode exclude each other: with the code in scode, wCode has to be 0.
    EXPECT_EQ(late.exception.wCode, 0);
    EXPECT_EQ(late.exception.scode, failure);
    EXPECT_EQ(Text(late.exception.bstrSource), source.view());
    EXPECT_EQ(Text(late.exception.bstrDescription), description.view());
    EXPECT_EQ(Text(late.exception.bstrHelpFile), u"");
    // Null means that the strings are already complete and the caller has nothing more to fetch.
    EXPECT_EQ(late.exception.pfnDeferredFillIn, nullptr);
    EXPECT_EQ(late.result.vt(), VT_EMPTY);

    // Without an EXCEPINFO the member's own result comes back, and its error info stays.
    Call bare;
    bare.args = {I4(9)};
    // With nowhere to put the details, DISP_E_EXCEPTION would tell the caller nothing, so the
    // member's code is expected directly.
    bare.wantException = false;
    ASSERT_EQ(bare.On(dispatch_.get(), DISPID_Fail), static_cast<HRESULT>(0x80040009u));
    ComPtr<IErrorInfo> left;
    ASSERT_EQ(GetErrorInfo(0, left.put()), S_OK);
    Bstr leftText;
    ASSERT_EQ(left->GetDescription(leftText.put()), S_OK);
    EXPECT_EQ(leftText.view(), u"Failure 9");
}

TEST_F(DispatchTest, FailureWithoutErrorInfoGivesTheCodeAlone) {
    // Error info left over from before the call must not be taken for this failure's.
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
    std::u16string stale = u"stale";
    // The call takes a pointer to writable characters, which is why the text sits in a string
    // variable and not in a literal.
    create->SetDescription(stale.data());
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(create.As(info), S_OK);
    ASSERT_EQ(SetErrorInfo(0, info.get()), S_OK);

    Call late;
    late.args = {I4(0)};
    // Fail(0) fails with E_FAIL and sets no error information, so the strings checked below must
    // be null and not hold the stale text.
    ASSERT_EQ(late.On(dispatch_.get(), DISPID_Fail), DISP_E_EXCEPTION);
    EXPECT_EQ(late.exception.scode, E_FAIL);
    EXPECT_EQ(late.exception.wCode, 0);
    EXPECT_EQ(late.exception.bstrSource, nullptr);
    EXPECT_EQ(late.exception.bstrDescription, nullptr);
}

// A class that names its own type information: here the vtable view of ICalculator from the
// bare library file, whose [out, retval] is a declared parameter rather than the result type.
class Redirected final
    : public automation::ObjectImpl<Redirected, automation::DispatchImpl<Redirected, ICalculator>> {
    // The base classes need these friendships to reach the private destructor and the two private
    // functions below.
    friend ObjectImpl;
    friend DispatchImpl;
    ~Redirected() override = default;

    HRESULT DispatchTypeInfo(ITypeInfo** out) {
        ComPtr<ITypeLib> lib;
        HRESULT hr = Load(EXAMPLE_TLB, lib);
        if (FAILED(hr))
            return hr;
        ComPtr<ITypeInfo> dispatch;
        HREFTYPE twin = 0;
        // For a dual interface the index -1 asks the dispatch description for a handle to its
        // vtable twin. That handle is good only with the type information that gave it.
        if (FAILED(hr = lib->GetTypeInfoOfGuid(IID_ICalculator, dispatch.put())) ||
            FAILED(hr = dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &twin)))
            return hr;
        return dispatch->GetRefTypeInfo(twin, out);
    }
    // a holds one pointer per declared parameter. The two inputs are read through theirs, while
    // the third pointer is passed on as it is, because it already is the address where the result
    // goes.
    HRESULT CallMember(const FUNCDESC& f, void** a) {
        using automation::DispatchArg;
        // The type information lists the other members too, so a caller can ask for them; they are
        // answered as not found.
        if (f.memid != DISPID_Add)
            return DISP_E_MEMBERNOTFOUND;
        return Add(*DispatchArg<LONG>(a, 0), *DispatchArg<LONG>(a, 1), DispatchArg<LONG>(a, 2));
    }

  public:
    static ComPtr<Redirected> Create() { return Adopt(new Redirected); }
    HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* result) override {
        *result = a - b;  // tells this class from the module's
        return S_OK;
    }
    // This and the members below exist so that the class is not abstract. CallMember does not lead
    // to them.
    HRESULT STDMETHODCALLTYPE Scale(LONG*, LONG*, Mode*, VARIANT_BOOL*, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Increment(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Describe(BSTR, DOUBLE, BSTR, VARIANT, BSTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Fail(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Last(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Label(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Label(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Wide(LONGLONG, SHORT, BYTE, FLOAT, IDispatch*, IUnknown*,
                                   VARIANT*) override {
        return E_NOTIMPL;
    }
};

TEST(DispatchSourceTest, ClassMayNameItsOwnTypeInfo) {
    ComPtr<Redirected> object = Redirected::Create();
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(object.As(dispatch), S_OK);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0, info.put()), S_OK);
    TypeAttr attr(info.get());
    // The module's calculator reports TKIND_DISPATCH here, so this shows that the class's own
    // choice was used.
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    Call late;
    late.args = {I4(40), I4(2)};
    ASSERT_EQ(late.On(dispatch.get(), DISPID_Add), S_OK);
    ASSERT_EQ(late.result.vt(), VT_I4);
    // 40 - 2, where the module's calculator would answer 42. The result also shows that the
    // declared [out, retval] parameter is delivered as the call's result.
    EXPECT_EQ(late.result->lVal, 38);
    // The retval of the vtable view is no argument a caller may pass.
    Call tooMany;
    // In this view Add declares three parameters, so a plain count would accept three arguments
    // and let the caller's value stand in for the result.
    tooMany.args = {I4(40), I4(2), I4(0)};
    EXPECT_EQ(tooMany.On(dispatch.get(), DISPID_Add), DISP_E_BADPARAMCOUNT);
}

// The byte offset of a virtual member's vtable slot, from the Itanium C++ ABI's
// pointer-to-member representation (1 + offset for a virtual function).
template <class F>
std::ptrdiff_t SlotOffset(F member) {
    // Mirrors the two words of a pointer to member. memcpy fills it because the language has no
    // cast from such a pointer to an integer.
    struct {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } rep;
    static_assert(sizeof member == sizeof rep);
    std::memcpy(&rep, &member, sizeof rep);
    // Functions start at even addresses, so an odd first word marks a virtual member. A value of
    // 57 means offset 56, slot 7 with 8-byte pointers.
    EXPECT_EQ(rep.ptr & 1, 1u) << "not a virtual function";
    return static_cast<std::ptrdiff_t>(rep.ptr - 1);
}

TEST_F(DispatchTest, HeaderVtableMatchesTheTypeLibraryOffsets) {
    // The order has to be that of the functions in the type library, since the same index picks
    // the entry here and the description below.
    const std::ptrdiff_t offsets[] = {
        SlotOffset(&ICalculator::Add),       SlotOffset(&ICalculator::Scale),
        SlotOffset(&ICalculator::Increment), SlotOffset(&ICalculator::Describe),
        SlotOffset(&ICalculator::Fail),      SlotOffset(&ICalculator::get_Last),
        SlotOffset(&ICalculator::get_Label), SlotOffset(&ICalculator::put_Label),
        SlotOffset(&ICalculator::Wide),
    };
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(dispatch_->GetTypeInfo(0, 0, info.put()), S_OK);
    for (UINT i = 0; i < std::size(offsets); ++i) {
        FuncDesc f(info.get(), i);
        EXPECT_EQ(f->oVft, offsets[i]) << i;
    }
    // Three IUnknown members and three of IDispatch come before Invoke, so it sits at 48 with
    // 8-byte pointers. The first member an interface adds to IDispatch follows at 56.
    EXPECT_EQ(SlotOffset(&IDispatch::Invoke), 6 * static_cast<std::ptrdiff_t>(sizeof(void*)));

    ComPtr<ITypeLib> lib;
    UINT index = 0;
    // Leads from the calculator's description to the library that holds it, where the second
    // interface can be looked up.
    ASSERT_EQ(info->GetContainingTypeLib(lib.put(), &index), S_OK);
    ComPtr<ITypeInfo> plain;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IPlain, plain.put()), S_OK);
    FuncDesc ping(plain.get(), 0);
    // Repeats the comparison for a separate interface, so that the offsets are not checked for
    // ICalculator alone.
    EXPECT_EQ(ping->oVft, SlotOffset(&IPlain::Ping));
}

}  // namespace
}  // namespace typelib_test
