// The store's entries for servers: DllRegisterServer and DllUnregisterServer write their keys
// through these, into the user's store or, when the process chose it, the machine store.
#include "automation/api.h"
#include "automation/utf.h"
#include "status.h"
#include "store_file.h"
#include "text.h"
#include "write_scope.h"

namespace automation::activation {

namespace {

Status KeyArgument(LPCOLESTR key, std::string& out) {
    if (!key)
        return Status::Fail(E_POINTER, "No key was given");
    auto text = Utf16ToUtf8Strict(ZeroTerminated(key));
    if (!text || !IsValidKeyPath(*text))
        return Status::Fail(E_INVALIDARG,
                            "The key \"" + Printable(text.value_or("?"), 200) +
                                "\" is malformed: it needs non-empty parts separated by single "
                                "backslashes, in valid text");
    out = std::move(*text);
    return Status::Ok();
}

// A null or empty name is the key's default value.
Status TextArgument(LPCOLESTR text, const char* what, std::string& out) {
    out.clear();
    if (!text)
        return Status::Ok();
    auto utf8 = Utf16ToUtf8Strict(ZeroTerminated(text));
    if (!utf8)
        return Status::Fail(E_INVALIDARG, std::string("The ") + what + " is not valid text");
    out = std::move(*utf8);
    return Status::Ok();
}

// The default value of a ...\InprocServer32 key: the module that activation loads.
bool NamesServerPath(const std::string& key, const std::string& name) {
    const std::size_t slash = key.find_last_of('\\');
    const std::string last = slash == std::string::npos ? key : key.substr(slash + 1);
    return name.empty() && FoldCase(last) == "inprocserver32";
}

}  // namespace

}  // namespace automation::activation

using namespace automation::activation;

STDAPI RegStoreSetValue(LPCOLESTR key, LPCOLESTR valueName, LPCOLESTR data) {
    return Guarded([&] {
        std::string k, name, value;
        if (Status s = KeyArgument(key, k); !s.ok())
            return Report(s);
        if (!data)
            return Report(Status::Fail(E_POINTER, "No value data was given"));
        if (Status s = TextArgument(valueName, "value name", name); !s.ok())
            return Report(s);
        if (Status s = TextArgument(data, "value data", value); !s.ok())
            return Report(s);
        if (NamesServerPath(k, name) && (value.empty() || value.front() != '/'))
            return Report(Status::Fail(E_INVALIDARG,
                                       "An in-process server is registered by its absolute path, "
                                       "not by \"" +
                                           Printable(value, 200) + "\""));
        return Report(UpdateStore(WriteScope(),
                                  [&](Store& store) { return store.SetValue(k, name, value); }));
    });
}

STDAPI RegStoreCreateKey(LPCOLESTR key) {
    return Guarded([&] {
        std::string k;
        if (Status s = KeyArgument(key, k); !s.ok())
            return Report(s);
        return Report(UpdateStore(WriteScope(), [&](Store& store) { return store.CreateKey(k); }));
    });
}

STDAPI RegStoreGetValue(LPCOLESTR key, LPCOLESTR valueName, BSTR* data) {
    return Guarded([&] {
        if (!data)
            return Report(Status::Fail(E_POINTER, "No place for the value was given"));
        *data = nullptr;
        std::string k, name;
        if (Status s = KeyArgument(key, k); !s.ok())
            return Report(s);
        if (Status s = TextArgument(valueName, "value name", name); !s.ok())
            return Report(s);
        Store store;
        if (Status s = ReadStore(WriteScope(), store); !s.ok())
            return Report(s);
        const std::string* value = store.GetValue(k, name);
        // A missing key is an ordinary answer, not a failure worth error information.
        if (!value)
            return REGDB_E_KEYMISSING;
        const std::u16string text = automation::Utf8ToUtf16(*value);
        *data = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *data ? S_OK : E_OUTOFMEMORY;
    });
}

STDAPI RegStoreDeleteTree(LPCOLESTR key) {
    return Guarded([&] {
        std::string k;
        if (Status s = KeyArgument(key, k); !s.ok())
            return Report(s);
        bool changed = false;
        Status s =
            UpdateStore(WriteScope(), [&](Store& store) { return changed = store.DeleteTree(k); });
        if (!s.ok())
            return Report(s);
        return changed ? S_OK : S_FALSE;
    });
}

STDAPI RegStoreGetPath(AUTOMATION_STORE which, BSTR* path) {
    return Guarded([&] {
        if (!path)
            return Report(Status::Fail(E_POINTER, "No place for the path was given"));
        *path = nullptr;
        StoreScope scope;
        if (Status s = ScopeOf(which, scope); !s.ok())
            return Report(s);
        std::string text;
        if (Status s = StorePath(scope, text); !s.ok())
            return Report(s);
        const std::u16string wide = automation::Utf8ToUtf16(text);
        *path = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        return *path ? S_OK : E_OUTOFMEMORY;
    });
}
