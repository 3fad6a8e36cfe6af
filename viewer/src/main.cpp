// Test: the desktop viewer of this machine's processes, modules, memory counters and drivers.
#include <sys/resource.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <text/shown.h>

#include "ShownText.h"
#include "basTestPSAPI.h"
#include "forms/app.h"
#include "forms/runtime_directory.h"
#include "tools/out_of_memory.h"

namespace {

constexpr const char* kUsage =
    "Usage: Test\n"
    "Shows this machine's processes as a tree (with each process's modules and memory\n"
    "counters) and, from its Drivers button, the loaded device drivers. It takes no\n"
    "arguments and runs once per user: a second start ends at once while one runs.\n"
    "It reads through the Corvane library, which must be registered first\n"
    "(regsvr Corvane.so).\n"
    "Exit status: 0 closed normally, 1 failed, 2 bad command line, 3 already running for\n"
    "this user, 4 no display could be opened.\n";

// The ends that a caller such as ./run tells apart from a failure.
constexpr int kAlreadyRunning = 3;
constexpr int kNoDisplay = 4;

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

// The stack that a start of the toolkit needs, with room to spare: its font configuration
// (fontconfig reading its XML files) was seen to fault below about 112 kB (ulimit -s), which
// the viewer's own frames barely add to. A smaller limit ends the viewer before it starts,
// with a message, instead.
constexpr rlim_t kLeastStack = rlim_t{256} << 10;

// Whether the limit on `resource` leaves the toolkit the `least` bytes it needs to start;
// otherwise says so: "Test: <what> (N kB) is below the M kB that the viewer needs".
bool Leaves(int resource, rlim_t least, const char* what) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= least)
        return true;
    std::fprintf(stderr, "Test: %s (%llu kB) is below the %llu kB that the viewer needs\n", what,
                 static_cast<unsigned long long>(limit.rlim_cur >> 10),
                 static_cast<unsigned long long>(least >> 10));
    return false;
}

// Qt ends the program with abort() when no platform plugin can start, which is how it answers
// a display that cannot be opened. While one of these lives (the toolkit's start), that end
// becomes the "no display" status with one line, and the plugins' warnings are held back for
// that line; they are passed on as usual when the start succeeds.
class StartMessages {
  public:
    StartMessages() : previous_(qInstallMessageHandler(&Handle)) { current = this; }
    ~StartMessages() {
        qInstallMessageHandler(previous_);
        current = nullptr;
        for (const Held& m : held_)
            Pass(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.c_str()), m.text);
    }
    StartMessages(const StartMessages&) = delete;
    StartMessages& operator=(const StartMessages&) = delete;

  private:
    struct Held {
        QtMsgType type;
        std::string category;
        QString text;
    };

    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        StartMessages& self = *current;
        if (type == QtFatalMsg) {
            // The plugin's first warning says why ("could not connect to display :1"); it
            // repeats outside text (the display's name), so it is shown escaped.
            const QString why =
                viewer::ShownMessage(self.held_.empty() ? text : self.held_.front().text);
            const bool display = text.contains(QLatin1String("platform plugin"));
            std::fprintf(stderr, "Test: %s: %s\n",
                         display ? "no display could be opened" : "the toolkit failed to start",
                         why.toLocal8Bit().constData());
            std::fflush(stderr);
            std::_Exit(display ? kNoDisplay : 1);
        }
        const char* category = context.category ? context.category : "";
        if (std::strncmp(category, "qt.qpa", 6) == 0)
            self.held_.push_back({type, category, text});
        else
            self.Pass(type, context, text);
    }

    void Pass(QtMsgType type, const QMessageLogContext& context, const QString& text) const {
        if (previous_)
            previous_(type, context, text);
    }

    static inline StartMessages* current = nullptr;
    QtMessageHandler previous_;
    std::vector<Held> held_;
};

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
    if (!Leaves(RLIMIT_AS, kLeastAddressSpace, "out of memory: the address space limit"))
        return automation::tools::kOutOfMemoryStatus;
    if (!Leaves(RLIMIT_STACK, kLeastStack, "the stack limit"))
        return 1;
    forms::App::SetEXEName(QStringLiteral("Test"));
    forms::App::SetTitle(basTestPSAPI::kAppTitle);
    // Only where none is set: the same private folder as the instance lock.
    forms::ProvideRuntimeDirectory();
    // A second instance ends before it needs a display.
    if (forms::App::PrevInstance()) {
        std::fprintf(stderr,
                     "Test: already running for this user (the instance holding %s); "
                     "this start ends.\n",
                     text::ShownInMessage(forms::App::InstanceLockPath()).c_str());
        return kAlreadyRunning;
    }
    if (!HasDisplay()) {
        std::fputs(
            "Test: no display (DISPLAY and WAYLAND_DISPLAY are unset); "
            "it needs a desktop, or QT_QPA_PLATFORM=offscreen.\n",
            stderr);
        return kNoDisplay;
    }

    std::optional<StartMessages> starting(std::in_place);
    QApplication app(argc, argv);  // takes the toolkit's own arguments
    starting.reset();
    // The id of the viewer's desktop entry, by which a Wayland compositor finds the entry's name
    // and icon for the windows (X11's window managers match StartupWMClass).
    QGuiApplication::setDesktopFileName(QStringLiteral(VIEWER_DESKTOP_ID));
    if (argc > 1) {
        std::fprintf(stderr, "Test: unexpected argument '%s' (it takes none; see --help)\n",
                     text::ShownInMessage(argv[1]).c_str());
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
