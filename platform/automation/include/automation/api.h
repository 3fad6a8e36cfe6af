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
// Replaces *pbstr with a new string of len characters copied from psz (zeroed when psz is
// null; psz may point into the old string, and what lies past its end there is zeroed). FALSE,
// leaving *pbstr as it was, when out of memory.
AUTOMATION_API INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
AUTOMATION_API void SysFreeString(BSTR bstrString);
AUTOMATION_API UINT SysStringLen(BSTR pbstr);
AUTOMATION_API UINT SysStringByteLen(BSTR bstr);

// ---- GUID text: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} -----------------------------------------
// Returns the characters written including the terminator, 0 when cchMax is too small (39 needed).
AUTOMATION_API int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
STDAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);  // CoTaskMemFree the result
STDAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// A null text gives GUID_NULL. CLSIDFromString also takes a programmatic identifier (as
// CLSIDFromProgID) and answers CO_E_CLASSSTRING for text that is neither; IIDFromString answers
// E_INVALIDARG for text that is no IID.
STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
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
// Arrays of VT_UNKNOWN / VT_DISPATCH carry an interface identifier (FADF_HAVEIID: IID_IUnknown,
// IID_IDispatch), the others their VARTYPE (FADF_HAVEVARTYPE).
AUTOMATION_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
// A one-dimensional array of fixed size (FADF_FIXEDSIZE is always set, so SafeArrayRedim
// refuses it); a resizable one comes from SafeArrayCreate.
AUTOMATION_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// Changes the bound of the last dimension (nDim == cDims, the slowest varying; stored in
// rgsabound[0]): elements cut off are freed, new ones are zeroed, the others keep their values.
// DISP_E_ARRAYISLOCKED when locked or fixed-size (FADF_FIXEDSIZE); E_INVALIDARG for a null
// array, one whose data the runtime did not allocate, or a bound out of range; E_OUTOFMEMORY.
STDAPI SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);
// The interface identifier of an array with FADF_HAVEIID; E_INVALIDARG for any other array.
STDAPI SafeArrayGetIID(SAFEARRAY* psa, GUID* pguid);
STDAPI SafeArraySetIID(SAFEARRAY* psa, REFGUID guid);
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
STDAPI LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib);
STDAPI RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
STDAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);
// A type library from its bytes (a loaded module's own resource "TYPELIB" 1), checked as
// LoadTypeLib checks a file's and copied, so the bytes may go away afterwards: E_INVALIDARG
// for a null pointer or no place for the result, else the codes of LoadTypeLib for a file of
// those bytes (TYPE_E_UNSUPFORMAT, TYPE_E_INVDATAREAD).
STDAPI AutomationLoadTypeLibFromMemory(const void* bytes, std::size_t size, ITypeLib** pptlib);

// Implements IDispatch::Invoke for pvInstance from its type information: see
// automation/dispatch.h for the helper that servers use.

// ---- Activation ----------------------------------------------------------------------------
// Apartments: an object belongs to the apartment of the thread that created it (its class
// factory likewise). A multi-threaded client creates one object per thread, each after that
// thread's CoInitialize. A call of any other method than IUnknown's (QueryInterface, AddRef,
// Release, callable from every thread) from another thread answers RPC_E_WRONG_THREAD, through
// the vtable and through IDispatch alike, with error info that says so. Reference counts and a
// module's object and lock counts are atomic, so DllCanUnloadNow is right when threads release
// their objects at once. The runtime's own type libraries and type infos are free-threaded: a
// module shares them between the objects of all its threads. Error info is per thread.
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
// Files that mirror the platform's class root: keys are paths such as
// L"CLSID\\{...}\\InprocServer32"; a value name of nullptr (or empty) is the key's default value.
// The user's store is $AUTOMATION_REGISTRY, else $XDG_DATA_HOME/automation/registry, else
// ~/.local/share/automation/registry. The machine store, <sysconfdir>/automation/registry
// (root's, read by every user; $AUTOMATION_MACHINE_REGISTRY for tests), comes after it: a
// lookup (activation, CLSIDFromProgID, ProgIDFromCLSID, LoadRegTypeLib) takes each entry
// (CLSID\{...}, Interface\{...}, TypeLib\{...}\VERSION, a programmatic identifier) whole from
// the user's store when the user's store has it, else from the machine store. Every write is
// atomic (temporary file + rename, under a lock). Servers call these from DllRegisterServer and
// DllUnregisterServer; they read and change the user's store unless the process has chosen
// the machine store.
enum AUTOMATION_STORE : int { AUTOMATION_STORE_USER = 0, AUTOMATION_STORE_MACHINE = 1 };
// Chooses the store that RegStore*, RegisterTypeLib and UnRegisterTypeLib change, for the whole
// process (regsvr --machine). Only root may choose the machine store (E_ACCESSDENIED);
// E_INVALIDARG for an unknown value.
STDAPI AutomationSetRegistrationStore(AUTOMATION_STORE store);
// The path of the user's or the machine store (SysFreeString it), as the runtime would read
// or write it now.
STDAPI RegStoreGetPath(AUTOMATION_STORE store, BSTR* path);
STDAPI RegStoreSetValue(LPCOLESTR key, LPCOLESTR valueName, LPCOLESTR data);
// Creates a key with no values (such as CLSID\{...}\Programmable).
STDAPI RegStoreCreateKey(LPCOLESTR key);
// REGDB_E_KEYMISSING when the key or the value does not exist.
STDAPI RegStoreGetValue(LPCOLESTR key, LPCOLESTR valueName, BSTR* data);
// Removes a key with all its values and subkeys; S_FALSE when it did not exist.
STDAPI RegStoreDeleteTree(LPCOLESTR key);

// ---- Loading modules -------------------------------------------------------------------------
// The one way in which the runtime loads code into this process: servers found in the store,
// the platform modules that servers bind by name, and a module given to regsvr. The file and
// every folder from it up to / must be owned by the caller or root and be writable by no one
// else (a sticky folder such as /tmp is safe for the entries that the caller or root owns); no
// symbolic link is followed; the file is opened once, checked through that descriptor and
// loaded from it, so nothing can be swapped in between; a file cut short is refused before it
// is mapped. Shared objects that the module needs from its own folder are loaded the same way
// first. `file` is an absolute path, or the bare file name of a platform module, found in the
// runtime's platform folder only (beside the runtime in a build; lib/automation/platform when
// installed). On failure the thread's error information says why: CO_E_DLLNOTFOUND (missing,
// not a regular file, not absolute), E_ACCESSDENIED (another user could change it),
// CO_E_ERRORINDLL (cut short, or refused by the dynamic loader),
// HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES) (no descriptor left), E_OUTOFMEMORY.
struct AutomationModule;  // opaque
STDAPI AutomationLoadModule(const char* file, AutomationModule** module);
// The address of an exported entry, or null.
AUTOMATION_API void* AutomationGetEntry(AutomationModule* module, const char* name);
// Unloads the module (when nothing else holds it) and what was loaded for it.
AUTOMATION_API void AutomationFreeModule(AutomationModule* module);
// For tests: called with the path after every check and before the module is loaded.
AUTOMATION_API void AutomationSetLoadHook(void (*hook)(const char* path, void* context),
                                          void* context);

// ---- Writing into a folder -------------------------------------------------------------------
// Opens the folder `path` for creating and replacing files in it, after the checks that
// AutomationLoadModule makes of a module's folders, for the folder itself and every folder
// above it: each owned by the caller or root and writable by no one else (a sticky folder such
// as /tmp is safe for the entries that the caller or root owns), none a symbolic link, no . or
// .. in the path; a relative path is taken from the working folder. *folder receives a
// descriptor of that folder (O_RDONLY | O_DIRECTORY | O_CLOEXEC; the caller closes it), to
// write through (openat, renameat, fsync), so that no folder can be swapped in after the check.
// On failure *folder is -1 and the thread's error information says why: E_POINTER,
// E_INVALIDARG (no path), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) (missing, not a folder or
// not reachable), E_ACCESSDENIED (another user could change it),
// HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES), E_OUTOFMEMORY.
STDAPI AutomationOpenTrustedFolder(const char* path, int* folder);

// The server module's exports, as the runtime calls them.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, PVOID*);
using LPFNCANUNLOADNOW = HRESULT (*)();
using LPFNREGISTERSERVER = HRESULT (*)();
}
