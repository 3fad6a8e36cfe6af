// Fuzz target: VariantChangeType, VariantCopyInd and VariantCopy on values of any VARTYPE, by
// value or by reference, built from the input bytes.
//
// Input: [source vt: 2][mode: 1][target vt: 2][conversion flags: 1][payload...]. mode bit 0
// adds VT_BYREF, bit 1 converts in place as well. The payload feeds the value builder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "test_objects.h"

namespace {

using values_test::ValueObject;

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    std::uint8_t U8() { return p_ < end_ ? *p_++ : 0; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | (U8() << 8)); }
    std::uint64_t U64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= std::uint64_t{U8()} << (8 * i);
        return v;
    }

  private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Text that reaches the interesting corners of the number parser.
BSTR MakeText(Reader& in) {
    const std::uint8_t len = in.U8();
    if (len == 0xFF)
        return nullptr;
    static constexpr char16_t kAlphabet[] = u"0123456789,.-+()$eE&HhOo \tTrueFalsx";
    char16_t buf[48];
    const std::size_t n = len % 48;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = in.U8();
        buf[i] = b < 0xC0 ? kAlphabet[b % (sizeof(kAlphabet) / sizeof(char16_t) - 1)]
                          : static_cast<char16_t>((b << 8) | in.U8());
    }
    return SysAllocStringLen(buf, static_cast<UINT>(n));
}

void Build(VARTYPE vt, Reader& in, int depth, VARIANT& out);

IUnknown* MakeObject(Reader& in, int depth) {
    const std::uint8_t choice = in.U8();
    if (choice % 4 == 0)
        return nullptr;
    automation::ComPtr<ValueObject> obj = ValueObject::Create();
    if (choice % 4 == 2)
        obj->failure = static_cast<HRESULT>(0x80000000u | in.U16());
    if (choice % 4 == 3)
        obj->returnsItself = true;
    if (depth < 2) {
        VARIANT value;
        VariantInit(&value);
        Build(in.U16() & ~VT_BYREF, in, depth + 1, value);
        // A value of an invalid kind is refused by the copy and owns nothing.
        VariantCopy(obj->value.put(), &value);
        VariantClear(&value);
    }
    return static_cast<IDispatch*>(obj.forget());
}

void FillArray(SAFEARRAY* psa, VARTYPE elem, Reader& in, int depth) {
    LONG lb = 0;
    LONG ub = -1;
    SafeArrayGetLBound(psa, 1, &lb);
    SafeArrayGetUBound(psa, 1, &ub);
    for (LONG i = lb; i <= ub; ++i) {
        if (elem == VT_VARIANT) {
            VARIANT v;
            VariantInit(&v);
            Build(in.U16() & ~VT_BYREF, in, depth + 1, v);
            SafeArrayPutElement(psa, &i, &v);
            VariantClear(&v);
        } else if (elem == VT_BSTR) {
            BSTR s = MakeText(in);
            SafeArrayPutElement(psa, &i, s);
            SysFreeString(s);
        } else if (elem == VT_DISPATCH || elem == VT_UNKNOWN) {
            IUnknown* unk = MakeObject(in, depth + 1);
            SafeArrayPutElement(psa, &i, unk);
            if (unk)
                unk->Release();
        } else {
            std::uint64_t raw[2] = {in.U64(), in.U64()};
            SafeArrayPutElement(psa, &i, raw);
        }
    }
}

// Builds an owned value of kind `vt` (without VT_BYREF; possibly not a valid kind at all).
void Build(VARTYPE vt, Reader& in, int depth, VARIANT& out) {
    std::memset(&out, 0, sizeof out);
    if (depth > 2)
        return;  // VT_EMPTY
    const VARTYPE base = vt & VT_TYPEMASK;
    if ((vt & ~VT_TYPEMASK) == VT_ARRAY) {
        SAFEARRAY* psa =
            SafeArrayCreateVector(base, static_cast<std::int8_t>(in.U8()), in.U8() % 4);
        if (psa)
            FillArray(psa, base, in, depth);
        out.vt = vt;
        out.parray = psa;  // null for element kinds without arrays: refused by vt alone
        return;
    }
    if (vt == VT_BSTR) {
        out.vt = VT_BSTR;
        out.bstrVal = MakeText(in);
        return;
    }
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        out.vt = vt;
        out.punkVal = MakeObject(in, depth);
        return;
    }
    if (vt == VT_DECIMAL) {
        const std::uint64_t raw[2] = {in.U64(), in.U64()};
        std::memcpy(&out, raw, 16);
        out.vt = VT_DECIMAL;
        return;
    }
    // Scalars, and kinds that are no valid VARIANT: raw bytes. The runtime must refuse the
    // invalid ones by their vt alone, without reading the value.
    out.vt = vt;
    out.ullVal = in.U64();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const VARTYPE rawVt = in.U16();
    const std::uint8_t mode = in.U8();
    const VARTYPE target = in.U16();
    const USHORT flags = in.U8();
    const bool byref = (rawVt & VT_BYREF) || (mode & 1);
    const VARTYPE base = rawVt & ~VT_BYREF;

    // `owner` holds the value; `src` is it, or a reference to it.
    VARIANT owner;
    VARIANT inner;  // for VT_BYREF | VT_VARIANT: the referenced variant, maybe a BYREF itself
    VARIANT innerOwner;
    VariantInit(&inner);
    VariantInit(&innerOwner);
    VARIANT src;
    if (byref && base == VT_VARIANT) {
        VariantInit(&owner);
        const VARTYPE innerVt = in.U16();
        if ((innerVt & VT_BYREF) && (innerVt & ~VT_BYREF) != VT_VARIANT) {
            Build(innerVt & ~VT_BYREF, in, 1, innerOwner);
            inner.vt = innerVt;
            inner.byref = &innerOwner.llVal;
        } else {
            Build(innerVt & ~VT_BYREF, in, 1, inner);
            if (innerVt & VT_BYREF) {  // a reference to a reference variant
                innerOwner = inner;
                inner.vt = VT_BYREF | VT_VARIANT;
                inner.pvarVal = &innerOwner;
            }
        }
        src.vt = VT_BYREF | VT_VARIANT;
        src.pvarVal = &inner;
    } else {
        Build(base, in, 0, owner);
        if (byref) {
            src.vt = base | VT_BYREF;
            src.byref = &owner.llVal;  // every union member starts here
        } else {
            src = owner;
        }
    }

    // Conversion into a separate destination: on failure it must be untouched.
    VARIANT dst;
    dst.vt = VT_BSTR;
    dst.bstrVal = SysAllocString(u"keep");
    const BSTR keep = dst.bstrVal;
    HRESULT hr = VariantChangeType(&dst, &src, flags, target);
    if (SUCCEEDED(hr)) {
        Check(dst.vt == target);
    } else {
        Check(dst.vt == VT_BSTR && dst.bstrVal == keep);
    }
    Check(VariantClear(&dst) == S_OK);

    // Dereferencing copy: never a BYREF on success.
    VARIANT copy;
    VariantInit(&copy);
    hr = VariantCopyInd(&copy, &src);
    if (SUCCEEDED(hr))
        Check(!(copy.vt & VT_BYREF));
    Check(VariantClear(&copy) == S_OK);

    // In place, on a copy of the source.
    if (mode & 2) {
        VARIANT work;
        VariantInit(&work);
        if (VariantCopy(&work, &src) == S_OK) {
            const VARTYPE before = work.vt;
            hr = VariantChangeType(&work, &work, flags, target);
            Check(SUCCEEDED(hr) ? work.vt == target : work.vt == before);
            VariantClear(&work);
        }
    }

    // Values of invalid kinds own nothing: clearing them is refused and frees nothing.
    VariantClear(&owner);
    VariantClear(&innerOwner);
    if (!(inner.vt & VT_BYREF))
        VariantClear(&inner);
    return 0;
}
