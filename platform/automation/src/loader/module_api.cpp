// The runtime's entries for loading modules: the one checked way into this process for the
// platform modules that a server binds by name, and for tools such as regsvr.
#include <memory>

#include "automation/api.h"
#include "checked_module.h"
#include "platform_folder.h"
#include "status.h"

using automation::activation::Guarded;
using automation::activation::Report;
using automation::activation::Status;
using automation::loader::CheckedModule;

struct AutomationModule {
    CheckedModule module;
};

namespace {

Status Load(const char* file, AutomationModule** module) {
    if (!module)
        return Status::Fail(E_POINTER, "No place for the module was given");
    *module = nullptr;
    if (!file || !*file)
        return Status::Fail(E_INVALIDARG, "No module was named");
    std::string path = file;
    if (path.find('/') == std::string::npos) {
        const std::string& folder = automation::loader::PlatformFolder();
        if (folder.empty())
            return Status::Fail(CO_E_DLLNOTFOUND,
                                "The platform module \"" + path +
                                    "\" cannot be found: the runtime's own folder is unknown");
        path = folder + "/" + path;
    }
    auto loaded = std::make_unique<AutomationModule>();
    if (Status s = automation::loader::LoadChecked(path, "module", loaded->module); !s.ok())
        return s;
    *module = loaded.release();
    return Status::Ok();
}

}  // namespace

STDAPI AutomationLoadModule(const char* file, AutomationModule** module) {
    return Guarded([&] { return Report(Load(file, module)); });
}

void* AutomationGetEntry(AutomationModule* module, const char* name) {
    if (!module || !name)
        return nullptr;
    return module->module.Entry<void*>(name);
}

void AutomationFreeModule(AutomationModule* module) {
    std::unique_ptr<AutomationModule> owned(module);  // unloads it and what it needed
}

void AutomationSetLoadHook(void (*hook)(const char* path, void* context), void* context) {
    automation::loader::SetLoadHook(hook, context);
}
