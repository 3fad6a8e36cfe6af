#include "module_table.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "automation/api.h"
#include "checked_module.h"
#include "guid_key.h"

namespace automation::activation {

namespace {

struct LoadedModule {
    loader::CheckedModule handle;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;  // null: the module stays loaded
};

using loader::Quoted;

class ModuleTable {
  public:
    ~ModuleTable() {
        // At exit, objects of a module may still be released by later static destructors in
        // other modules: the modules stay mapped to the end of the process.
        for (auto& entry : modules_)
            entry.second.handle.release();
        destroyed() = true;
    }

    static bool& destroyed() {
        static bool flag = false;
        return flag;
    }

    // The lock is recursive: a module's DllGetClassObject may itself create objects of other
    // classes on the same thread.
    std::recursive_mutex& mutex() { return mutex_; }

    Status Load(const std::string& path, const LoadedModule*& out) {
        if (auto it = modules_.find(path); it != modules_.end()) {
            out = &it->second;
            return Status::Ok();
        }
        LoadedModule module;
        if (Status s = loader::LoadChecked(path, "module", module.handle); !s.ok())
            return s;
        module.getClassObject = module.handle.Entry<LPFNGETCLASSOBJECT>("DllGetClassObject");
        if (!module.getClassObject)
            return Status::Fail(CO_E_ERRORINDLL,
                                "The module " + Quoted(path) +
                                    " has no entry DllGetClassObject: it is not an "
                                    "in-process server");
        module.canUnloadNow = module.handle.Entry<LPFNCANUNLOADNOW>("DllCanUnloadNow");
        out = &modules_.emplace(path, std::move(module)).first->second;
        return Status::Ok();
    }

    void FreeUnused() {
        for (auto it = modules_.begin(); it != modules_.end();) {
            HRESULT answer = S_FALSE;
            if (it->second.canUnloadNow) {
                try {
                    answer = it->second.canUnloadNow();
                } catch (...) {
                    answer = S_FALSE;
                }
            }
            it = answer == S_OK ? modules_.erase(it) : std::next(it);
        }
    }

  private:
    std::recursive_mutex mutex_;
    std::map<std::string, LoadedModule> modules_;  // by the path in the store
};

ModuleTable& Table() {
    static ModuleTable table;
    return table;
}

}  // namespace

Status GetClassObjectFromModule(const std::string& path, REFCLSID clsid, REFIID riid, void** ppv) {
    *ppv = nullptr;
    if (ModuleTable::destroyed())
        return Status::Fail(CO_E_NOTINITIALIZED, "The runtime is shutting down");
    ModuleTable& table = Table();
    std::lock_guard lock(table.mutex());
    const LoadedModule* module = nullptr;
    if (Status s = table.Load(path, module); !s.ok())
        return s;

    ClearErrorInfo();
    HRESULT hr;
    try {
        hr = module->getClassObject(clsid, riid, ppv);
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    if (SUCCEEDED(hr) && !*ppv)
        hr = E_UNEXPECTED;  // success with nothing to show for it
    if (SUCCEEDED(hr))
        return Status::Ok();
    *ppv = nullptr;
    // The module's own description of the failure, when it gave one, is the better one.
    if (HasErrorInfo())
        return Status{hr, {}};
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    return Status::Fail(hr, "The module " + Quoted(path) + " did not give the class object of " +
                                GuidText(clsid) + " (DllGetClassObject returned " + code + ")");
}

void FreeUnusedModules() {
    if (ModuleTable::destroyed())
        return;
    ModuleTable& table = Table();
    std::lock_guard lock(table.mutex());
    table.FreeUnused();
}

}  // namespace automation::activation
