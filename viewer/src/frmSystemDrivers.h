// The drivers window: the loaded device drivers, one line each with load address, name and
// path, as the library's driver table gives them in display form.
#pragma once

#include <automation/com_ptr.h>
#include <corvane/corvane.h>

#include "forms/forms.h"

class frmSystemDrivers final : public forms::Form {
  public:
    frmSystemDrivers();
    ~frmSystemDrivers() override;

    // Controls, in the order of the window's design.
    forms::CommandButton cmdRefresh;
    forms::CommandButton cmdClose;
    forms::ListView lstvwDetails;
    forms::ControlArray<forms::Label> lblCaption;  // 0: "System Drivers:  " and the count

    // Closes (unloads) the window; the main window calls it when it closes itself.
    void FormClose();

    void cmdRefresh_Click();
    void cmdClose_Click();

    // The table of the last successful request, or nullptr.
    ObjectData* Drivers() const { return mobjDrivers.get(); }

  protected:
    void Form_Load() override;
    void Form_Unload(int& cancel) override;

  private:
    void LoadDrivers();

    automation::ComPtr<ObjectData> mobjDrivers;
};
