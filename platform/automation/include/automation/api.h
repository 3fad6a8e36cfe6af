// The runtime's functions, with the platform's names, argument order and results.
// Every entry checks its pointers and arguments and returns the documented code; none throws.
#pragma once

#include "automation/interfaces.h"

extern "C" {

// ---- Memory shared across modules (BSTRs and strings handed to a caller) ---------------------
AUTOMATION_API void* CoTaskMemAlloc(std::size_t cb);
AUTOMATION_API void CoTaskMemFree(void* pv);

// ---- BSTR ----------------------------------------------------------------------------------
AUTOMATION_API BSTR SysAllocString(const OLECHAR* psz);
AUTOMATION_API BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
AUTOMATION_API BSTR SysAllocStringByteLen(const char* psz, UINT len);
AUTOMATION_API INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
AUTOMATION_API void SysFreeString(BSTR bstrString);
AUTOMATION_API UINT SysStringLen(BSTR pbstr);
AUTOMATION_API UINT SysStringByteLen(BSTR bstr);

// ---- GUID text: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} -----------------------------------------
// Returns the characters written including the terminator, 0 when cchMax is too small (39 needed).
AUTOMATION_API int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
STDAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);  // CoTaskMemFree the result
STDAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);  // CO_E_CLASSSTRING when malformed
STDAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid);

// ---- VARIANT -------------------------------------------------------------------------------
AUTOMATION_API void VariantInit(VARIANTARG* pvarg);
STDAPI VariantClear(VARIANTARG* pvarg);
STDAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
STDAPI VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
// Text is read and written in the invariant English form ('.' decimal point, ',' thousands
// separator, "True"/"False") whatever the lcid.
STDAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                         VARTYPE vt);
STDAPI VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                           USHORT wFlags, VARTYPE vt);

// ---- SAFEARRAY -----------------------------------------------------------------------------
// rgsabound[0] describes dimension 1 (the fastest varying); rgIndices[0] is dimension 1's index.
AUTOMATION_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
AUTOMATION_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
STDAPI SafeArrayDestroy(SAFEARRAY* psa);
STDAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
AUTOMATION_API UINT SafeArrayGetDim(SAFEARRAY* psa);
AUTOMATION_API UINT SafeArrayGetElemsize(SAFEARRAY* psa);
STDAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
STDAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
STDAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
STDAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
STDAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
STDAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
STDAPI SafeArrayLock(SAFEARRAY* psa);
STDAPI SafeArrayUnlock(SAFEARRAY* psa);
STDAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
STDAPI SafeArrayUnaccessData(SAFEARRAY* psa);

// ---- Error information of the calling thread -------------------------------------------------
STDAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
STDAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);  // S_FALSE when there is none
STDAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo);

// ---- Type libraries ------------------------------------------------------------------------
// A path names a type library file, or a server module whose resource "TYPELIB" 1 is read.
STDAPI LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
STDAPI LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                      ITypeLib** pptlib);
STDAPI RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
STDAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                         SYSKIND syskind);

// Implements IDispatch::Invoke for pvInstance from its type information: see
// automation/dispatch.h for the helper that servers use.

// ---- Activation ----------------------------------------------------------------------------
STDAPI CoInitialize(PVOID pvReserved);
STDAPI CoInitializeEx(PVOID pvReserved, DWORD dwCoInit);
AUTOMATION_API void CoUninitialize();
STDAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
STDAPI ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);  // CoTaskMemFree the result
STDAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, PVOID pvReserved, REFIID riid,
                        PVOID* ppv);
STDAPI CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                        PVOID* ppv);
AUTOMATION_API void CoFreeUnusedLibraries();

// ---- Registration store ----------------------------------------------------------------------
// A per-user file that mirrors the platform's class root: keys are paths such as
// L"CLSID\\{...}\\InprocServer32"; a value name of nullptr (or empty) is the key's default value.
// Its location is $AUTOMATION_REGISTRY, else $XDG_DATA_HOME/automation/registry, else
// ~/.local/share/automation/registry. Every write is atomic (temporary file + rename, under a
// lock). Servers call these from DllRegisterServer and DllUnregisterServer.
STDAPI RegStoreSetValue(LPCOLESTR key, LPCOLESTR valueName, LPCOLESTR data);
// Creates a key with no values (such as CLSID\{...}\Programmable).
STDAPI RegStoreCreateKey(LPCOLESTR key);
// REGDB_E_KEYMISSING when the key or the value does not exist.
STDAPI RegStoreGetValue(LPCOLESTR key, LPCOLESTR valueName, BSTR* data);
// Removes a key with all its values and subkeys; S_FALSE when it did not exist.
STDAPI RegStoreDeleteTree(LPCOLESTR key);

// The server module's exports, as the runtime calls them.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, PVOID*);
using LPFNCANUNLOADNOW = HRESULT (*)();
using LPFNREGISTERSERVER = HRESULT (*)();
}
