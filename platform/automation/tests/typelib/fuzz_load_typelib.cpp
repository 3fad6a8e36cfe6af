// Feeds LoadTypeLib arbitrary bytes as a file (a bare type library, or a module whose resource
// "TYPELIB" 1 is read), then asks the library everything a client could.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "automation/automation.h"
#include "automation/com_ptr.h"

namespace {

void Walk(ITypeLib* lib) {
    TLIBATTR* la = nullptr;
    if (SUCCEEDED(lib->GetLibAttr(&la)))
        lib->ReleaseTLibAttr(la);
    BSTR name = nullptr, doc = nullptr;
    if (SUCCEEDED(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr))) {
        SysFreeString(name);
        SysFreeString(doc);
    }
    for (UINT t = 0; t < lib->GetTypeInfoCount(); ++t) {
        automation::ComPtr<ITypeInfo> info;
        if (FAILED(lib->GetTypeInfo(t, info.put())))
            continue;
        TYPEATTR* a = nullptr;
        if (FAILED(info->GetTypeAttr(&a)))
            continue;
        for (UINT f = 0; f < a->cFuncs; ++f) {
            FUNCDESC* d = nullptr;
            if (FAILED(info->GetFuncDesc(f, &d)))
                continue;
            BSTR names[16] = {};
            UINT n = 0;
            if (SUCCEEDED(info->GetNames(d->memid, names, 16, &n)))
                for (UINT k = 0; k < n; ++k)
                    SysFreeString(names[k]);
            for (SHORT p = 0; p < d->cParams; ++p) {
                const TYPEDESC* td = &d->lprgelemdescParam[p].tdesc;
                while (td->vt == VT_PTR)
                    td = td->lptdesc;
                automation::ComPtr<ITypeInfo> ref;
                if (td->vt == VT_USERDEFINED)
                    info->GetRefTypeInfo(td->hreftype, ref.put());
            }
            info->ReleaseFuncDesc(d);
        }
        for (UINT v = 0; v < a->cVars; ++v) {
            VARDESC* d = nullptr;
            if (SUCCEEDED(info->GetVarDesc(v, &d)))
                info->ReleaseVarDesc(d);
        }
        for (UINT i = 0; i < a->cImplTypes; ++i) {
            HREFTYPE h = 0;
            automation::ComPtr<ITypeInfo> ref;
            if (SUCCEEDED(info->GetRefTypeOfImplType(i, &h)))
                info->GetRefTypeInfo(h, ref.put());
        }
        HREFTYPE twin = 0;
        automation::ComPtr<ITypeInfo> ref;
        if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &twin)))
            info->GetRefTypeInfo(twin, ref.put());
        info->ReleaseTypeAttr(a);
    }
    std::u16string probe = u"Item";
    BOOL found = FALSE;
    lib->IsName(probe.data(), 0, &found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int fd = memfd_create("typelib", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    static const std::u16string path = [] {
        std::string p = "/proc/self/fd/" + std::to_string(fd);
        return std::u16string(p.begin(), p.end());
    }();
    automation::ComPtr<ITypeLib> lib;
    if (SUCCEEDED(LoadTypeLib(path.c_str(), lib.put())))
        Walk(lib.get());
    return 0;
}
