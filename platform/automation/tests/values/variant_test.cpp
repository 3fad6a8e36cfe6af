/*
 * Exercises VariantInit, VariantClear, VariantCopy and VariantCopyInd, mainly for who owns what a
 * VARIANT points to. Each test builds its own values, so no state passes between tests. Ownership
 * is observed from outside: differing BSTR or array pointers prove a deep copy, and reference
 * counts prove that an object was shared or released. Refused calls are checked twice, once for
 * the error code and once for a value left as it was. TextArray and Element supply the array cases
 * and agree on indices that start at 1.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "test_objects.h"

namespace {

using namespace values_test;
using automation::ComPtr;
using automation::Variant;

// A 1-D array of VARIANT holding the texts given.
SAFEARRAY* TextArray(std::initializer_list<std::u16string_view> texts) {
    // The lower bound is 1, so two texts occupy indices 1 and 2, and index 0 is out of range.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 1, static_cast<ULONG>(texts.size()));
    LONG i = 1;
    for (std::u16string_view t : texts) {
        Variant v = MakeText(t);
        // SafeArrayPutElement stores its own copy of the VARIANT, so the array does not depend on
        // v, which lasts for one pass only.
        EXPECT_EQ(SafeArrayPutElement(psa, &i, v.get()), S_OK);
        ++i;
    }
    return psa;
}

// Returns a pointer into the array's own storage, not a copy: it dangles once the array is
// destroyed, and the caller must not free what it holds. A failed lookup is reported and gives
// null.
VARIANT* Element(SAFEARRAY* psa, LONG i) {
    void* p = nullptr;
    EXPECT_EQ(SafeArrayPtrOfIndex(psa, &i, &p), S_OK);
    return static_cast<VARIANT*>(p);
}

TEST(Variant, InitMakesEmptyWithoutReadingTheOldValue) {
    VARIANT v;
    // The fill makes vt 0xCDCD and the payload a wild pointer, so an init that tried to release
    // the old value first would go wrong here.
    std::memset(&v, 0xCD, sizeof v);
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(VariantClear, FreesWhatTheVariantOwns) {
    ComPtr<ValueObject> obj = ValueObject::Create();
    VARIANT v;
    v.vt = VT_DISPATCH;
    v.pdispVal = obj.get();
    // The raw pointer assignment above takes no reference. This one belongs to v, making the count
    // 2, and VariantClear must give it back, leaving the 1 that obj holds.
    obj->AddRef();
    EXPECT_EQ(RefCount(obj.get()), 2u);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(RefCount(obj.get()), 1u);

    // A BSTR and an array are freed (the leak checkers see it otherwise).
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"owned");
    EXPECT_EQ(VariantClear(&v), S_OK);
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = TextArray({u"a", u"b"});
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    // Null pointers inside are fine.
    v.vt = VT_UNKNOWN;
    v.punkVal = nullptr;
    EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(VariantClear, LeavesWhatABYREFPointsTo) {
    BSTR text = SysAllocString(u"kept");
    ComPtr<ValueObject> obj = ValueObject::Create();
    // Borrowed without AddRef, so the count is 1 throughout; a clear that released through the
    // reference would destroy the object while obj still uses it.
    IDispatch* disp = obj.get();
    VARIANT v;
    v.vt = VT_BYREF | VT_BSTR;
    v.pbstrVal = &text;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(std::u16string_view(text), u"kept");
    v.vt = VT_BYREF | VT_DISPATCH;
    v.ppdispVal = &disp;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(RefCount(obj.get()), 1u);
    SysFreeString(text);
}

TEST(VariantClear, RefusesALockedArrayAndKeepsIt) {
    VARIANT v;
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = TextArray({u"x"});
    ASSERT_EQ(SafeArrayLock(v.parray), S_OK);
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    // The kind must survive the refusal, because the second clear, after the unlock, relies on it
    // to find and free the array.
    EXPECT_EQ(v.vt, VT_ARRAY | VT_VARIANT);
    ASSERT_EQ(SafeArrayUnlock(v.parray), S_OK);
    EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(VariantClear, RefusesBadKindsAndNull) {
    // Some entries are wrong only in their combination: VT_VARIANT is refused alone but is valid
    // with VT_ARRAY or VT_BYREF, while VT_I4 is refused once VT_VECTOR or VT_RESERVED is added.
    const VARTYPE bad[] = {VT_VOID,
                           VT_HRESULT,
                           VT_RECORD,
                           VT_SAFEARRAY,
                           VT_USERDEFINED,
                           VT_VARIANT,
                           15,
                           0x7FF,
                           VT_VECTOR | VT_I4,
                           VT_RESERVED | VT_I4,
                           VT_BYREF | VT_EMPTY,
                           VT_BYREF | VT_NULL,
                           VT_ARRAY | VT_EMPTY,
                           VT_ARRAY | VT_VOID};
    for (VARTYPE vt : bad) {
        VARIANT v;
        v.vt = vt;
        // Zeroes the payload, so the refusal has to come from vt and no stray pointer is involved.
        v.llVal = 0;
        EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << vt;
        EXPECT_EQ(v.vt, vt);
    }
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(VariantCopy, DeepCopiesTextObjectsAndArrays) {
    ComPtr<ValueObject> obj = ValueObject::Create();
    Variant text = MakeText(u"cell");
    Variant copy;
    // ASSERT stops the test here, since the lines below read members that are meaningful only if
    // the copy succeeded.
    ASSERT_EQ(VariantCopy(copy.get(), text.get()), S_OK);
    EXPECT_EQ(copy.vt(), VT_BSTR);
    EXPECT_NE(copy->bstrVal, text->bstrVal);
    EXPECT_EQ(TextOf(*copy), u"cell");

    Variant object;
    object.get()->vt = VT_DISPATCH;
    object.get()->pdispVal = obj.get();
    obj->AddRef();
    ASSERT_EQ(VariantCopy(copy.get(), object.get()), S_OK);
    EXPECT_EQ(copy->pdispVal, obj.get());
    // Three holders: obj, object and copy. An object is copied by adding a reference, not by
    // cloning it.
    EXPECT_EQ(RefCount(obj.get()), 3u);

    Variant grid;
    grid.get()->vt = VT_ARRAY | VT_VARIANT;
    grid.get()->parray = TextArray({u"one", u"two"});
    ASSERT_EQ(VariantCopy(copy.get(), grid.get()), S_OK);
    EXPECT_EQ(RefCount(obj.get()), 2u);  // the old object value was released
    ASSERT_EQ(copy.vt(), VT_ARRAY | VT_VARIANT);
    EXPECT_NE(copy->parray, grid->parray);
    VARIANT* original = Element(grid->parray, 1);
    VARIANT* copied = Element(copy->parray, 1);
    EXPECT_NE(copied->bstrVal, original->bstrVal);
    EXPECT_EQ(TextOf(*copied), u"one");
    // Changing the copy leaves the original.
    Variant changed = MakeText(u"changed");
    LONG i = 1;
    ASSERT_EQ(SafeArrayPutElement(copy->parray, &i, changed.get()), S_OK);
    EXPECT_EQ(TextOf(*Element(grid->parray, 1)), u"one");
    EXPECT_EQ(TextOf(*Element(copy->parray, 1)), u"changed");
}

TEST(VariantCopy, CopiesABYREFAsThePointer) {
    LONG n = 5;
    Variant ref;
    ref.get()->vt = VT_BYREF | VT_I4;
    ref.get()->plVal = &n;
    Variant copy;
    ASSERT_EQ(VariantCopy(copy.get(), ref.get()), S_OK);
    EXPECT_EQ(copy.vt(), VT_BYREF | VT_I4);
    EXPECT_EQ(copy->plVal, &n);
}

TEST(VariantCopy, FailuresLeaveTheDestination) {
    Variant dst = MakeText(u"keep");
    const BSTR before = dst->bstrVal;
    VARIANT bad;
    // The payload stays uninitialised, so VariantCopy must reject the kind before it reads
    // anything else.
    bad.vt = VT_VOID;
    EXPECT_EQ(VariantCopy(dst.get(), &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(dst->bstrVal, before);
    EXPECT_EQ(VariantCopy(nullptr, dst.get()), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(dst.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(dst.get(), dst.get()), S_OK);
    EXPECT_EQ(dst->bstrVal, before);

    // A destination holding a locked array cannot be cleared: it is kept, the copy discarded.
    Variant locked;
    locked.get()->vt = VT_ARRAY | VT_VARIANT;
    locked.get()->parray = TextArray({u"x"});
    ASSERT_EQ(SafeArrayLock(locked->parray), S_OK);
    Variant src = MakeText(u"new");
    EXPECT_EQ(VariantCopy(locked.get(), src.get()), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(locked.vt(), VT_ARRAY | VT_VARIANT);
    // Unlocked before the test ends, because a locked array refuses to be cleared and would leak.
    ASSERT_EQ(SafeArrayUnlock(locked->parray), S_OK);
}

TEST(VariantCopy, ReadsASourceThatLivesInsideTheDestination) {
    // The source is an element of the destination's array; clearing the destination first
    // would free it before it is read.
    Variant dst;
    dst.get()->vt = VT_ARRAY | VT_VARIANT;
    dst.get()->parray = TextArray({u"inner"});
    // Dangles after the copy below, which frees the array that holds it; from then on only dst may
    // be read.
    VARIANT* inner = Element(dst->parray, 1);
    ASSERT_EQ(VariantCopy(dst.get(), inner), S_OK);
    EXPECT_EQ(dst.vt(), VT_BSTR);
    EXPECT_EQ(TextOf(*dst), u"inner");
}

TEST(VariantCopyInd, DereferencesEveryKind) {
    SHORT i2 = -7;
    LONG i4 = 123456;
    // Minus 2 to the 40th needs more than 32 bits, and its low 32 bits are zero, so a truncated
    // copy would read 0.
    LONGLONG i8 = -(LONGLONG{1} << 40);
    DOUBLE r8 = 2.5;
    VARIANT_BOOL b = VARIANT_TRUE;
    SCODE sc = DISP_E_PARAMNOTFOUND;
    BSTR text = SysAllocString(u"by reference");
    ComPtr<ValueObject> obj = ValueObject::Create();
    IDispatch* disp = obj.get();
    SAFEARRAY* arr = TextArray({u"a"});

    struct Case {
        VARTYPE vt;
        void* ref;
    };
    const Case cases[] = {{VT_I2, &i2},     {VT_I4, &i4},         {VT_I8, &i8},
                          {VT_R8, &r8},     {VT_BOOL, &b},        {VT_ERROR, &sc},
                          {VT_BSTR, &text}, {VT_DISPATCH, &disp}, {VT_ARRAY | VT_VARIANT, &arr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vt);
        Variant ref;
        ref.get()->vt = VT_BYREF | c.vt;
        // One untyped member takes every pointer; vt alone tells VariantCopyInd what it points to.
        // For the array case that is the address of the SAFEARRAY pointer.
        ref.get()->byref = c.ref;
        Variant out;
        ASSERT_EQ(VariantCopyInd(out.get(), ref.get()), S_OK);
        EXPECT_EQ(out.vt(), c.vt);
        switch (c.vt) {
            case VT_I2:
                EXPECT_EQ(out->iVal, i2);
                break;
            case VT_I4:
                EXPECT_EQ(out->lVal, i4);
                break;
            case VT_I8:
                EXPECT_EQ(out->llVal, i8);
                break;
            case VT_R8:
                EXPECT_EQ(out->dblVal, r8);
                break;
            case VT_BOOL:
                EXPECT_EQ(out->boolVal, VARIANT_TRUE);
                break;
            case VT_ERROR:
                EXPECT_EQ(out->scode, sc);
                break;
            case VT_BSTR:
                EXPECT_NE(out->bstrVal, text);
                EXPECT_EQ(TextOf(*out), u"by reference");
                break;
            case VT_DISPATCH:
                EXPECT_EQ(out->pdispVal, disp);
                // The holders are obj and out; neither disp nor ref owns a reference.
                EXPECT_EQ(RefCount(obj.get()), 2u);
                break;
            // Reached only by the array case, the one entry of the table without its own label.
            default:
                EXPECT_NE(out->parray, arr);
                EXPECT_EQ(TextOf(*Element(out->parray, 1)), u"a");
                break;
        }
    }
    SysFreeString(text);
    SafeArrayDestroy(arr);
}

TEST(VariantCopyInd, FollowsAVariantThatHoldsABYREFOnceMore) {
    LONG n = 42;
    VARIANT inner;
    inner.vt = VT_BYREF | VT_I4;
    inner.plVal = &n;
    Variant outer;
    outer.get()->vt = VT_BYREF | VT_VARIANT;
    // Two steps are followed: outer leads to inner, inner leads to n, and the result is a plain
    // VT_I4 of 42.
    outer.get()->pvarVal = &inner;
    Variant out;
    ASSERT_EQ(VariantCopyInd(out.get(), outer.get()), S_OK);
    EXPECT_EQ(out.vt(), VT_I4);
    EXPECT_EQ(out->lVal, 42);

    Variant text = MakeText(u"t");
    outer.get()->pvarVal = text.get();
    ASSERT_EQ(VariantCopyInd(out.get(), outer.get()), S_OK);
    EXPECT_EQ(TextOf(*out), u"t");
    EXPECT_NE(out->bstrVal, text->bstrVal);

    // A reference to a reference variant is what the platform forbids.
    VARIANT refToRef;
    refToRef.vt = VT_BYREF | VT_VARIANT;
    refToRef.pvarVal = text.get();
    outer.get()->pvarVal = &refToRef;
    // Refused for the shape of the chain alone, as text at its end is valid. The next check shows
    // that out keeps its earlier value.
    EXPECT_EQ(VariantCopyInd(out.get(), outer.get()), E_INVALIDARG);
    EXPECT_EQ(TextOf(*out), u"t");
}

TEST(VariantCopyInd, DestinationMayBeTheSource) {
    BSTR text = SysAllocString(u"same");
    VARIANT v;
    v.vt = VT_BYREF | VT_BSTR;
    v.pbstrVal = &text;
    // The result overwrites the only copy of the reference in v, so the pointer must be read
    // first. The BSTR it led to still belongs to the test, which frees both strings below.
    ASSERT_EQ(VariantCopyInd(&v, &v), S_OK);
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_NE(v.bstrVal, text);
    EXPECT_EQ(TextOf(v), u"same");
    VariantClear(&v);
    SysFreeString(text);
}

TEST(VariantCopyInd, PlainSourcesAreCopiedAndBadOnesRefused) {
    Variant text = MakeText(u"plain");
    Variant out;
    ASSERT_EQ(VariantCopyInd(out.get(), text.get()), S_OK);
    EXPECT_NE(out->bstrVal, text->bstrVal);

    VARIANT nullRef;
    nullRef.vt = VT_BYREF | VT_I4;
    nullRef.plVal = nullptr;
    EXPECT_EQ(VariantCopyInd(out.get(), &nullRef), E_INVALIDARG);
    VARIANT bad;
    bad.vt = VT_BYREF | VT_VOID;
    // A non-null pointer, so that the refusal can only come from the kind and not from the null
    // check tested above.
    bad.byref = &bad;
    EXPECT_EQ(VariantCopyInd(out.get(), &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(TextOf(*out), u"plain");
    EXPECT_EQ(VariantCopyInd(nullptr, text.get()), E_INVALIDARG);
    EXPECT_EQ(VariantCopyInd(out.get(), nullptr), E_INVALIDARG);
}

}  // namespace
