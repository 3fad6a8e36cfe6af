// The activation test server's interface, as its clients bind to it early (through the
// vtable); the order of the methods is the type library's.
#pragma once

#include "automation/automation.h"

// {5D3E8A61-0B47-4C2E-9F15-7A6C2B9E4D01}
inline constexpr GUID LIBID_ActivationProbe = {
    0x5D3E8A61, 0x0B47, 0x4C2E, {0x9F, 0x15, 0x7A, 0x6C, 0x2B, 0x9E, 0x4D, 0x01}};
inline constexpr IID IID_IProbe = {
    0x5D3E8A61, 0x0B47, 0x4C2E, {0x9F, 0x15, 0x7A, 0x6C, 0x2B, 0x9E, 0x4D, 0x02}};
inline constexpr CLSID CLSID_Probe = {
    0x5D3E8A61, 0x0B47, 0x4C2E, {0x9F, 0x15, 0x7A, 0x6C, 0x2B, 0x9E, 0x4D, 0x03}};
inline constexpr WORD kProbeMajor = 1;
inline constexpr WORD kProbeMinor = 10;

// What Fail returns: a code of the interface's own range.
inline constexpr HRESULT PROBE_E_FAILED = MAKE_HRESULT(1, FACILITY_ITF, 0x0A01);

struct IProbe : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Twice(LONG* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Fail(BSTR reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Objects(LONG* result) = 0;
};
AUTOMATION_INTERFACE_ID(IProbe, IID_IProbe);
