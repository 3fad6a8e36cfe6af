// Test: the desktop viewer of this machine's processes, modules, memory counters and drivers.
#include <sys/resource.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "basTestPSAPI.h"
#include "forms/app.h"
#include "tools/out_of_memory.h"

namespace {

constexpr const char* kUsage =
    "Usage: Test\n"
    "Shows this machine's processes as a tree (with each process's modules and memory\n"
    "counters) and, from its Drivers button, the loaded device drivers. It takes no\n"
    "arguments and runs once per user: a second start ends at once while one runs.\n"
    "It reads through the Corvane library, which must be registered first\n"
    "(regsvr Corvane.so).\n";

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// The address space that a start of the toolkit needs, with room to spare (it was seen to need
// about 79 MB on the offscreen platform). The toolkit and its plugins do not survive an
// allocation that fails (they abort or fault), so a limit below this ends the viewer before it
// starts, with a message, instead.
constexpr rlim_t kLeastAddressSpace = rlim_t{256} << 20;

// Whether the address-space limit (ulimit -v) leaves the toolkit room to start.
bool EnoughAddressSpace() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= kLeastAddressSpace)
        return true;
    std::fprintf(stderr,
                 "Test: out of memory: the address space limit (%llu kB) is below the %llu kB "
                 "that the viewer needs\n",
                 static_cast<unsigned long long>(limit.rlim_cur >> 10),
                 static_cast<unsigned long long>(kLeastAddressSpace >> 10));
    return false;
}

// The automation runtime for this thread, for the life of the program.
class AutomationRuntime {
  public:
    AutomationRuntime() : hr_(CoInitialize(nullptr)) {}
    ~AutomationRuntime() {
        if (SUCCEEDED(hr_)) {
            CoFreeUnusedLibraries();
            CoUninitialize();
        }
    }
    AutomationRuntime(const AutomationRuntime&) = delete;
    AutomationRuntime& operator=(const AutomationRuntime&) = delete;
    HRESULT Status() const { return hr_; }

  private:
    HRESULT hr_;
};

}  // namespace

int main(int argc, char** argv) try {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (!EnoughAddressSpace())
        return automation::tools::kOutOfMemoryStatus;
    forms::App::SetEXEName(QStringLiteral("Test"));
    forms::App::SetTitle(basTestPSAPI::kAppTitle);
    // A second instance ends before it needs a display.
    if (forms::App::PrevInstance())
        return 0;
    if (!HasDisplay()) {
        std::fputs(
            "Test: no display (DISPLAY and WAYLAND_DISPLAY are unset); "
            "it needs a desktop, or QT_QPA_PLATFORM=offscreen.\n",
            stderr);
        return 1;
    }

    QApplication app(argc, argv);  // takes the toolkit's own arguments
    if (argc > 1) {
        std::fprintf(stderr, "Test: unexpected argument '%s' (it takes none; see --help)\n",
                     argv[1]);
        return 2;
    }
    AutomationRuntime runtime;
    if (FAILED(runtime.Status())) {
        std::fprintf(stderr, "Test: the automation runtime did not start (0x%08X)\n",
                     static_cast<unsigned>(runtime.Status()));
        return 1;
    }
    int status = 0;
    if (basTestPSAPI::Main())
        status = QApplication::exec();
    // The windows are closed: the main window's object goes before the runtime does.
    basTestPSAPI::End();
    return status;
} catch (const std::bad_alloc&) {
    automation::tools::ExitOutOfMemory();
}
