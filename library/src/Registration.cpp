// The module's self-registration, written through the runtime's registration store: the type
// library (and with it both interfaces), and the class with its in-process server, threading
// model, programmatic identifier (and the identifier's link back) and type library.
#include <automation/automation.h>
#include <automation/com_ptr.h>
#include <corvane/corvane.h>

#include <new>
#include <string>

#include "ModulePath.h"
#include "Text.h"

namespace {

// The type library of this module file (its resource "TYPELIB" 1).
HRESULT LoadOwnTypeLib(const std::u16string& modulePath, ITypeLib** library) {
    return LoadTypeLib(modulePath.c_str(), library);
}

std::u16string ModulePath16() {
    return corvane::Utf8ToUtf16(corvane::ModulePath());
}

std::u16string GuidText(REFGUID guid) {
    OLECHAR text[39] = {};
    StringFromGUID2(guid, text, 39);
    return text;
}

std::u16string ClassKey() {
    return u"CLSID\\" + GuidText(CLSID_OLEPerformance);
}

std::u16string ProgIdKey() {
    return PROGID_OLEPerformance;
}

HRESULT WriteClass(const std::u16string& modulePath) {
    const std::u16string classKey = ClassKey();
    const std::u16string server = classKey + u"\\InprocServer32";
    const std::u16string progId = ProgIdKey();
    const std::u16string classId = GuidText(CLSID_OLEPerformance);
    const std::u16string libraryId = GuidText(LIBID_Corvane);
    const std::u16string progIdLink = progId + u"\\CLSID";
    const std::u16string classProgId = classKey + u"\\ProgID";
    const std::u16string classTypeLib = classKey + u"\\TypeLib";

    struct Entry {
        const std::u16string& key;
        const char16_t* name;
        const std::u16string& data;
    };
    const std::u16string apartment = u"Apartment";
    const Entry entries[] = {
        {server, nullptr, modulePath},  {server, u"ThreadingModel", apartment},
        {classProgId, nullptr, progId}, {classTypeLib, nullptr, libraryId},
        {progIdLink, nullptr, classId},
    };
    for (const Entry& e : entries) {
        if (FAILED(RegStoreSetValue(e.key.c_str(), e.name, e.data.c_str())))
            return SELFREG_E_CLASS;
    }
    return S_OK;
}

}  // namespace

AUTOMATION_EXPORT HRESULT DllRegisterServer() {
    try {
        const std::u16string modulePath = ModulePath16();
        if (modulePath.empty())
            return E_UNEXPECTED;

        automation::ComPtr<ITypeLib> library;
        if (FAILED(LoadOwnTypeLib(modulePath, library.put())) || !library) {
            return SELFREG_E_TYPELIB;
        }
        if (FAILED(RegisterTypeLib(library.get(), modulePath.c_str(), nullptr))) {
            return SELFREG_E_TYPELIB;
        }
        return WriteClass(modulePath);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

AUTOMATION_EXPORT HRESULT DllUnregisterServer() {
    try {
        // The type library's registration is named by the attributes it was registered with.
        TLIBATTR known{};
        known.guid = LIBID_Corvane;
        known.lcid = 0x409;
        known.syskind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
        known.wMajorVerNum = 11;
        known.wMinorVerNum = 0;
        TLIBATTR attributes = known;
        automation::ComPtr<ITypeLib> library;
        if (SUCCEEDED(LoadOwnTypeLib(ModulePath16(), library.put())) && library) {
            TLIBATTR* read = nullptr;
            if (SUCCEEDED(library->GetLibAttr(&read)) && read) {
                attributes = *read;
                library->ReleaseTLibAttr(read);
            }
        }
        HRESULT result = S_OK;
        const HRESULT hr =
            UnRegisterTypeLib(attributes.guid, attributes.wMajorVerNum, attributes.wMinorVerNum,
                              attributes.lcid, attributes.syskind);
        // Removing what is not there is no failure.
        if (FAILED(hr) && hr != TYPE_E_LIBNOTREGISTERED && hr != REGDB_E_KEYMISSING) {
            result = SELFREG_E_TYPELIB;
        }
        if (FAILED(RegStoreDeleteTree(ClassKey().c_str())))
            result = SELFREG_E_CLASS;
        if (FAILED(RegStoreDeleteTree(ProgIdKey().c_str())))
            result = SELFREG_E_CLASS;
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
