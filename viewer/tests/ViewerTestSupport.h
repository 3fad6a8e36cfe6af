// What the viewer's tests share. Every test process gets a private temporary folder holding
// its registration store, its HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR, so that no test touches
// the user's real store or instance lock; the automation runtime is started for the process,
// and Qt runs on its offscreen platform (see forms' test support).
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "FakeLibrary.h"
#include "forms/forms.h"
#include "frmTestPSAPI.h"
#include "support/qt_test_support.h"

namespace viewer_testing {

// The process's temporary folder.
const std::string& TempRoot();

// Registers the module at path as the server of CLSID_OLEPerformance in the process's store.
void RegisterServer(const std::string& modulePath);

// The fake library, registered in the process's store (on first use).
FakeLibrary& Fake();

// The messages shown so far, and their texts.
std::vector<forms::MessageBoxRequest>& Messages();
std::vector<QString> MessagePrompts();

// Every viewer test: starts with no messages and a fake without scripts; ends with no window
// and no library object left (checked: the fake reports every object released).
class ViewerTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A new main window, loaded and shown as the start routine does.
    frmTestPSAPI& ShowMainForm();
    std::unique_ptr<frmTestPSAPI> form_;
    bool useFake_ = true;
};

}  // namespace viewer_testing
