// One Refresh of the viewer's main window, as a click on Refresh makes it (the process list
// asked of the library, the tree filled, the first process's details shown), and the repaint
// that follows, on Qt's offscreen platform: each line is the CPU time of one Refresh in seconds,
// and the first line "rows=N" the number of processes it listed.
//
//   corvane-bench-viewer N
//
// The library is created through the registration, as the viewer creates it: the caller
// registers Corvane.so in a store of its own (AUTOMATION_REGISTRY).
#include <time.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "basTestPSAPI.h"
#include "forms/app.h"
#include "frmTestPSAPI.h"

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc == 2 ? std::atoi(argv[1]) : 0;
    if (count <= 0) {
        std::fputs("usage: corvane-bench-viewer N\n", stderr);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (FAILED(CoInitialize(nullptr))) {
        std::fputs("corvane-bench-viewer: CoInitialize failed\n", stderr);
        return 1;
    }
    forms::App::SetEXEName(QStringLiteral("Test"));
    forms::App::SetTitle(basTestPSAPI::kAppTitle);
    int status = 0;
    {
        frmTestPSAPI form;
        form.Show();  // its load makes the first Refresh
        QApplication::processEvents();
        if (form.Rows() <= 0) {
            std::fputs("corvane-bench-viewer: the viewer listed no process\n", stderr);
            status = 1;
        } else {
            std::printf("rows=%ld\n", static_cast<long>(form.Rows()));
            for (int i = 0; i < count; ++i) {
                const double start = CpuSeconds();
                form.cmdRefresh_Click();
                QApplication::processEvents();
                std::printf("%.9f\n", CpuSeconds() - start);
                std::fflush(stdout);
            }
        }
        form.Unload();
        basTestPSAPI::gobjPerformance = nullptr;
    }
    CoFreeUnusedLibraries();
    CoUninitialize();
    return status;
}
