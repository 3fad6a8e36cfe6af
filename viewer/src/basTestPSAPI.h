// The viewer's start-up module: the start routine and the viewer's one library object.
#pragma once

#include <automation/com_ptr.h>
#include <corvane/corvane.h>

#include <QString>

#include <memory>

class frmTestPSAPI;

namespace basTestPSAPI {

// "Test Corvane OLE Tool": the caption of every message box of the viewer.
extern const QString kAppTitle;

// The viewer's only library object: created by the main window's load, released by its
// unload; the main window and the drivers window send their requests through it.
extern automation::ComPtr<_OLEPerformance> gobjPerformance;

// The start routine: when another instance of the viewer runs, ends at once (no window, no
// message) and answers false; otherwise shows the main window, not modal, and answers true.
// The program then runs while a window is open.
bool Main();

// The main window that Main showed, or nullptr.
frmTestPSAPI* MainForm();

// Lets go of the main window's object once the program's windows are closed.
void End();

}  // namespace basTestPSAPI
