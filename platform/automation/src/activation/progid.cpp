// Programmatic identifiers ("Corvane.OLEPerformance") and the class identifiers they name.
#include <cstring>

#include "automation/api.h"
#include "automation/utf.h"
#include "guid_key.h"
#include "status.h"
#include "store_view.h"
#include "text.h"

using namespace automation::activation;

STDAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    return Guarded([&] {
        if (!lpszProgID || !lpclsid)
            return Report(Status::Fail(E_INVALIDARG, "No identifier was given"));
        auto progid = automation::Utf16ToUtf8Strict(ZeroTerminated(lpszProgID));
        if (!progid || progid->empty())
            return Report(
                Status::Fail(CO_E_CLASSSTRING, "The class identifier is empty or not valid text"));
        // The text form of a class identifier names the class itself.
        if (progid->front() == '{') {
            if (auto clsid = ParseGuidText(*progid)) {
                *lpclsid = *clsid;
                return S_OK;
            }
            return Report(Status::Fail(CO_E_CLASSSTRING, "\"" + Printable(*progid) +
                                                             "\" is not a valid class identifier"));
        }
        // A backslash would reach into other keys of the store.
        if (progid->find('\\') != std::string::npos)
            return Report(Status::Fail(CO_E_CLASSSTRING, "\"" + Printable(*progid) +
                                                             "\" is not a valid programmatic "
                                                             "identifier"));
        StoreView view;
        if (Status s = ReadStoreView(view); !s.ok())
            return Report(s);
        const std::string key = *progid + "\\CLSID";
        const std::string* value = view.store->GetValue(key, "");
        if (!value)
            return Report(Status::Fail(CO_E_CLASSSTRING,
                                       "The programmatic identifier \"" + Printable(*progid) +
                                           "\" is registered in neither " + view.Neither()));
        auto clsid = ParseGuidText(*value);
        if (!clsid)
            return Report(
                Status::Fail(CO_E_CLASSSTRING, "The registration of \"" + Printable(*progid) +
                                                   "\" names no valid class identifier: \"" +
                                                   Printable(*value) + "\""));
        *lpclsid = *clsid;
        // The activation that follows looks this class up in the same stores.
        KeepViewForActivation(*clsid, view);
        return S_OK;
    });
}

STDAPI ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
    return Guarded([&] {
        if (!lplpszProgID)
            return Report(Status::Fail(E_INVALIDARG, "No place for the identifier was given"));
        *lplpszProgID = nullptr;
        StoreView view;
        if (Status s = ReadStoreView(view); !s.ok())
            return Report(s);
        const std::string key = "CLSID\\" + GuidText(clsid) + "\\ProgID";
        const std::string* value = view.store->GetValue(key, "");
        if (!value || value->empty())
            return Report(Status::Fail(REGDB_E_CLASSNOTREG, "The class " + GuidText(clsid) +
                                                                " has no programmatic identifier"));
        const std::u16string text = automation::Utf8ToUtf16(*value);
        auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
        if (!out)
            return E_OUTOFMEMORY;
        std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
        *lplpszProgID = out;
        return S_OK;
    });
}
