// The interfaces of example.idl as C++ sees them (vtable order = declaration order), and the one
// export of the test module that carries that type library.
#pragma once

#include "automation/automation.h"

namespace example {

// {0E5B3C4A-8C61-4E55-9D1B-6A2F7D1C9B01}
inline constexpr GUID LIBID_ExampleLib = {
    0x0E5B3C4A, 0x8C61, 0x4E55, {0x9D, 0x1B, 0x6A, 0x2F, 0x7D, 0x1C, 0x9B, 0x01}};
inline constexpr IID IID_ICalculator = {
    0x0E5B3C4A, 0x8C61, 0x4E55, {0x9D, 0x1B, 0x6A, 0x2F, 0x7D, 0x1C, 0x9B, 0x02}};
inline constexpr IID IID_IPlain = {
    0x0E5B3C4A, 0x8C61, 0x4E55, {0x9D, 0x1B, 0x6A, 0x2F, 0x7D, 0x1C, 0x9B, 0x03}};
inline constexpr CLSID CLSID_Calculator = {
    0x0E5B3C4A, 0x8C61, 0x4E55, {0x9D, 0x1B, 0x6A, 0x2F, 0x7D, 0x1C, 0x9B, 0x04}};
inline constexpr GUID GUID_Mode = {
    0x0E5B3C4A, 0x8C61, 0x4E55, {0x9D, 0x1B, 0x6A, 0x2F, 0x7D, 0x1C, 0x9B, 0x05}};

enum Mode : std::int32_t { Doubling = 0, Tripling = 1, Keeping = 7, Last = -2 };

inline constexpr DISPID DISPID_Add = 0x60030000;
inline constexpr DISPID DISPID_Scale = 0x60030001;
inline constexpr DISPID DISPID_Increment = 0x60030002;
inline constexpr DISPID DISPID_Describe = 0x60030003;
inline constexpr DISPID DISPID_Fail = 0x60030004;
inline constexpr DISPID DISPID_Wide = 0x60030005;
inline constexpr DISPID DISPID_Last = 0x68030000;
inline constexpr DISPID DISPID_Label = 0x68030001;

// The source that Fail names in its error information.
inline constexpr const char16_t* kErrorSource = u"Example.Calculator";

struct ICalculator : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* result) = 0;
    // value * factor, negated when negate is true, plus 1000 * mode.
    virtual HRESULT STDMETHODCALLTYPE Scale(LONG* value, LONG* factor, Mode* mode,
                                            VARIANT_BOOL* negate, VARIANT* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Increment(LONG* value) = 0;
    // "text:weight*10:suffix:extra", extra as text or "missing".
    virtual HRESULT STDMETHODCALLTYPE Describe(BSTR text, DOUBLE weight, BSTR suffix, VARIANT extra,
                                               BSTR* result) = 0;
    // Fails with 0x80040000 + code and error information; with code 0, E_FAIL and none.
    virtual HRESULT STDMETHODCALLTYPE Fail(LONG code) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Last(LONG* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Label(BSTR* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Label(BSTR value) = 0;
    // The sum of the numbers, + 1000 for an object, + 10000 for an unknown, as VT_R8.
    virtual HRESULT STDMETHODCALLTYPE Wide(LONGLONG big, SHORT small, BYTE octet, FLOAT single,
                                           IDispatch* object, IUnknown* unknown,
                                           VARIANT* result) = 0;
};

struct IPlain : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Ping(LONG* result) = 0;
};

}  // namespace example

AUTOMATION_INTERFACE_ID(example::ICalculator, example::IID_ICalculator);
AUTOMATION_INTERFACE_ID(example::IPlain, example::IID_IPlain);

// Creates a Calculator and answers its interface riid.
AUTOMATION_EXPORT HRESULT ExampleCreateCalculator(REFIID riid, void** ppv);
