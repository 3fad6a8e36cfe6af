#include "basTestPSAPI.h"

#include "forms/app.h"
#include "frmTestPSAPI.h"

namespace basTestPSAPI {

const QString kAppTitle = QStringLiteral("Test Corvane OLE Tool");

automation::ComPtr<_OLEPerformance> gobjPerformance;

namespace {
std::unique_ptr<frmTestPSAPI>& MainFormSlot() {
    static std::unique_ptr<frmTestPSAPI> form;
    return form;
}
}  // namespace

bool Main() {
    if (forms::App::PrevInstance())
        return false;
    auto& form = MainFormSlot();
    form = std::make_unique<frmTestPSAPI>();
    form->Show();  // loading it first runs Form_Load
    return true;
}

frmTestPSAPI* MainForm() {
    return MainFormSlot().get();
}

void End() {
    MainFormSlot().reset();
}

}  // namespace basTestPSAPI
