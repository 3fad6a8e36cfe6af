// regsvr [-u] [--machine] PATH: loads a server module and calls its DllRegisterServer, or with
// -u its DllUnregisterServer, writing the user's store or with --machine (root only) the
// machine store. Exit 0 on success, 1 when the call fails or is refused, 2 on a bad command
// line or a file that is no module.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "automation/automation.h"
#include "automation/com_ptr.h"
#include "automation/holders.h"
#include "automation/utf.h"
#include "text.h"
#include "text/shown.h"
#include "tools/out_of_memory.h"

namespace {

constexpr int kSuccess = 0;
constexpr int kCallFailed = 1;
constexpr int kUsage = 2;
constexpr unsigned long kErrorTooManyOpenFiles = 4;

// The store paths of the runtime, in the help text as in messages.
std::string StorePath(AUTOMATION_STORE store) {
    automation::Bstr path;
    if (FAILED(RegStoreGetPath(store, path.put())))
        return "?";
    return automation::Utf16ToUtf8Strict(path.view()).value_or("?");
}

std::string UsageText() {
    return "Usage: regsvr [-u] [--machine] PATH\n"
           "Registers the in-process server module PATH in the registration store by calling its\n"
           "DllRegisterServer entry.\n"
           "\n"
           "  -u          unregister instead: call DllUnregisterServer\n"
           "  --machine   write the machine store (root only), which every user reads after\n"
           "              their own\n"
           "  -h, --help  show this help and exit\n"
           "\n"
           "The user's store is $AUTOMATION_REGISTRY, else $XDG_DATA_HOME/automation/registry,\n"
           "else ~/.local/share/automation/registry.\n"
           "The machine store is " +
           StorePath(AUTOMATION_STORE_MACHINE) +
           ".\n"
           "Exit status: 0 success, 1 the call failed or was refused, 2 bad command line or PATH\n"
           "is not a module.\n";
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "regsvr: %s\n%s", message.c_str(), UsageText().c_str());
    return kUsage;
}

struct Options {
    bool unregister = false;
    bool machine = false;
    bool help = false;
    std::string path;
};

// Returns an empty string when the arguments are valid, else what is wrong with them.
std::string ParseArguments(int argc, char** argv, Options& options) {
    bool pathSeen = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "-h" || arg == "--help")) {
            options.help = true;
        } else if (!optionsEnded && arg == "-u") {
            options.unregister = true;
        } else if (!optionsEnded && arg == "--machine") {
            options.machine = true;
        } else if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
            return "unknown option '" + text::ShownInMessage(arg) + "'";
        } else if (pathSeen) {
            return "too many arguments: only one PATH is taken";
        } else {
            options.path = std::string(arg);
            pathSeen = true;
        }
    }
    if (!pathSeen && !options.help)
        return "no PATH given";
    return {};
}

// A known meaning for codes that servers return without error information.
const char* StandardMessage(HRESULT hr) {
    switch (hr) {
        case SELFREG_E_TYPELIB:
            return "The type library could not be registered.";
        case SELFREG_E_CLASS:
            return "The class could not be registered.";
        case E_OUTOFMEMORY:
            return "Out of memory.";
        case E_UNEXPECTED:
            return "Unexpected failure.";
        case E_ACCESSDENIED:
            return "Access denied.";
        case E_FAIL:
            return "Unspecified failure.";
        case E_NOTIMPL:
            return "Not implemented.";
        case REGDB_E_WRITEREGDB:
            return "The registration store could not be written.";
        case REGDB_E_READREGDB:
            return "The registration store could not be read.";
        case TYPE_E_LIBNOTREGISTERED:
            return "The type library is not registered.";
    }
    return "";
}

// The description that the failing call left as error information, else the code's meaning.
std::string FailureMessage(HRESULT hr) {
    automation::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        automation::Bstr description;
        if (SUCCEEDED(info->GetDescription(description.put())) && !description.view().empty()) {
            if (auto text = automation::Utf16ToUtf8Strict(description.view()))
                return *text;
        }
    }
    return StandardMessage(hr);
}

// The module, loaded through the runtime's checked loader; unloaded when main returns.
class LoadedModule {
  public:
    LoadedModule() = default;
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule() {
        if (handle_)
            AutomationFreeModule(handle_);
    }
    AutomationModule** put() { return &handle_; }
    AutomationModule* get() const { return handle_; }

  private:
    AutomationModule* handle_ = nullptr;
};

// What the runtime said of a module it would not load, without the part that names the file
// again ("The module "PATH" cannot be loaded: ").
std::string LoadRefusal(HRESULT hr, const std::string& path) {
    std::string message = FailureMessage(hr);
    const std::string named =
        "The module \"" + automation::activation::Printable(path, 4096) + "\" cannot be loaded: ";
    if (hr == CO_E_ERRORINDLL && message.starts_with(named))
        return "'" + text::ShownInMessage(path) +
               "' is not a module: " + text::ShownInMessage(message.substr(named.size()));
    return message.empty() ? "'" + text::ShownInMessage(path) + "' cannot be loaded"
                           : text::ShownInMessage(message);
}

// Initialises the runtime for the server's call and undoes it afterwards.
class RuntimeScope {
  public:
    RuntimeScope() : initialized_(SUCCEEDED(CoInitialize(nullptr))) {}
    RuntimeScope(const RuntimeScope&) = delete;
    RuntimeScope& operator=(const RuntimeScope&) = delete;
    ~RuntimeScope() {
        if (initialized_)
            CoUninitialize();
    }

  private:
    bool initialized_;
};

int Run(const Options& options) {
    // Only root may change what every user's clients load; say so before touching anything.
    if (options.machine && geteuid() != 0) {
        std::fprintf(stderr,
                     "regsvr: --machine writes the machine store \"%s\", which only root may "
                     "change (you are user %u); without --machine, regsvr writes your own store\n",
                     StorePath(AUTOMATION_STORE_MACHINE).c_str(), static_cast<unsigned>(geteuid()));
        return kCallFailed;
    }
    char* resolved = realpath(options.path.c_str(), nullptr);
    if (!resolved)
        return UsageError("cannot find '" + text::ShownInMessage(options.path) +
                          "': " + std::strerror(errno));
    const std::string path = resolved;
    std::free(resolved);
    const std::string shownPath = text::ShownInMessage(path);

    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return UsageError("cannot examine '" + shownPath + "': " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return UsageError("'" + shownPath + "' is not a regular file");
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return UsageError("cannot read '" + shownPath + "': " + std::strerror(errno));
    close(fd);

    // The runtime checks the file and every folder above it, and loads what it checked.
    LoadedModule module;
    SetErrorInfo(0, nullptr);
    if (const HRESULT hr = AutomationLoadModule(path.c_str(), module.put()); FAILED(hr)) {
        // Running out of memory or descriptors says nothing about the module or the command line.
        if (hr == E_OUTOFMEMORY)
            automation::tools::ExitOutOfMemory();
        if (hr == HRESULT_FROM_WIN32(kErrorTooManyOpenFiles)) {
            std::fprintf(stderr, "regsvr: %s\n", text::ShownInMessage(FailureMessage(hr)).c_str());
            return kCallFailed;
        }
        return UsageError(LoadRefusal(hr, path));
    }
    const char* function = options.unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto entry = reinterpret_cast<LPFNREGISTERSERVER>(AutomationGetEntry(module.get(), function));
    if (!entry)
        return UsageError("'" + shownPath + "' is not a server module: it has no entry " +
                          function);

    HRESULT hr;
    std::string message;
    {
        RuntimeScope runtime;
        SetErrorInfo(0, nullptr);
        hr = options.machine ? AutomationSetRegistrationStore(AUTOMATION_STORE_MACHINE) : S_OK;
        try {
            if (SUCCEEDED(hr))
                hr = entry();
        } catch (...) {
            hr = E_UNEXPECTED;
        }
        if (FAILED(hr))
            message = text::ShownInMessage(FailureMessage(hr));  // the module's own text
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "regsvr: %s failed: 0x%08X %s\n", function, static_cast<unsigned>(hr),
                     message.c_str());
        return kCallFailed;
    }
    if (options.machine)
        std::printf("regsvr: %s in '%s' succeeded (machine store \"%s\").\n", function,
                    shownPath.c_str(), StorePath(AUTOMATION_STORE_MACHINE).c_str());
    else
        std::printf("regsvr: %s in '%s' succeeded.\n", function, shownPath.c_str());
    return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Options options;
        if (std::string error = ParseArguments(argc, argv, options); !error.empty())
            return UsageError(error);
        if (options.help) {
            std::fputs(UsageText().c_str(), stdout);
            return kSuccess;
        }
        return Run(options);
    } catch (const std::bad_alloc&) {
        automation::tools::ExitOutOfMemory();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regsvr: %s\n", text::ShownInMessage(e.what()).c_str());
        return kCallFailed;
    }
}
