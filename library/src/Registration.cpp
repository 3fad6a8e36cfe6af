// The module's self-registration: the type library (and with it both interfaces), and the class
// with its in-process server, threading model, programmatic identifier (and the identifier's
// link back) and type library, written where the platform keeps them (RegistrationStore.h).
#include <automation/automation.h>
#include <automation/com_ptr.h>
#include <automation/olechar.h>
#include <corvane/corvane.h>

#include <new>
#include <string>

#include "ModulePath.h"
#include "RegistrationStore.h"

namespace {

using corvane::registration::LoadOwnTypeLib;

std::u16string GuidText(REFGUID guid) {
    OLECHAR text[39] = {};
    StringFromGUID2(guid, text, 39);
    return automation::U16Str(text);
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
        if (FAILED(corvane::registration::SetValue(e.key, e.name, e.data)))
            return SELFREG_E_CLASS;
    }
    return S_OK;
}

}  // namespace

AUTOMATION_EXPORT HRESULT DllRegisterServer() {
    try {
        const std::u16string modulePath = corvane::ModulePath();
        if (modulePath.empty())
            return E_UNEXPECTED;

        automation::ComPtr<ITypeLib> library;
        if (FAILED(LoadOwnTypeLib(modulePath, library.put())) || !library) {
            return SELFREG_E_TYPELIB;
        }
        if (FAILED(corvane::registration::RegisterLibrary(library.get(), modulePath))) {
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
        if (SUCCEEDED(LoadOwnTypeLib(corvane::ModulePath(), library.put())) && library) {
            TLIBATTR* read = nullptr;
            if (SUCCEEDED(library->GetLibAttr(&read)) && read) {
                attributes = *read;
                library->ReleaseTLibAttr(read);
            }
        }
        // Removing what is not there is no failure.
        HRESULT result = S_OK;
        if (FAILED(corvane::registration::UnregisterLibrary(attributes)))
            result = SELFREG_E_TYPELIB;
        // The class key first: the identifier stays while another view names a server.
        if (FAILED(corvane::registration::DeleteTree(ClassKey())))
            result = SELFREG_E_CLASS;
        if (FAILED(corvane::registration::DeleteSharedTree(ProgIdKey(),
                                                           ClassKey() + u"\\InprocServer32")))
            result = SELFREG_E_CLASS;
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
