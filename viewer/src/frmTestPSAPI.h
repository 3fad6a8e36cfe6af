// The main window: the processes as a tree on the left, the details of the node last clicked
// in a list on the right, a splitter bar between them, and the Drivers, Refresh and Exit
// buttons.
#pragma once

#include <automation/com_ptr.h>
#include <automation/holders.h>
#include <corvane/corvane.h>

#include <memory>

#include "CellValues.h"
#include "forms/forms.h"

class frmSystemDrivers;

class frmTestPSAPI final : public forms::Form {
  public:
    frmTestPSAPI();
    ~frmTestPSAPI() override;

    // Controls, in the order of the window's design.
    forms::PictureBox picSplitter;
    forms::CommandButton cmdDrivers;
    forms::CommandButton cmdRefresh;
    forms::TreeView tvwProcesses;
    forms::CommandButton cmdClose;
    forms::ListView lstvwDetails;
    forms::ControlArray<forms::Label> lblCaption;  // 0 "Processes:", 1 details heading, 2 count

    // Event handlers: the toolkit calls them through RaiseEvent; a test may call them as the
    // toolkit would (an error then reaches the test).
    void cmdRefresh_Click();
    void cmdDrivers_Click();
    void cmdClose_Click();
    void tvwProcesses_NodeClick(forms::Node& node);
    void tvwProcesses_DragDrop(forms::Control& source, float x, float y);
    void lstvwDetails_DragDrop(forms::Control& source, float x, float y);

    // Routines.
    void LoadProcesses();
    void ShowDetails(const QString& nodeKind, LONG processId);
    void ArrangeControls();
    void SetSplitFractions(const double& position);

    // The window's fields, for reading.
    LONG Rows() const { return mlngRows; }
    double TreeFraction() const { return mdblTreeFraction; }
    double ListFraction() const { return mdblListFraction; }
    ObjectData* Table() const { return mobjData.get(); }
    bool HoldsProcessGrid() const { return !mvarData.IsEmpty(); }
    // The drivers window while it is open, else nullptr.
    frmSystemDrivers* DriversWindow() const;

  protected:
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Unload(int& cancel) override;

  private:
    void DropSplitter(forms::Control& receiver, forms::Control& source, float x);

    LONG mlngRows = 0;
    viewer::Grid mvarData;  // the process table's data grid, while the tree is built
    double mdblTreeFraction = 0;
    double mdblListFraction = 0;
    automation::ComPtr<ObjectData> mobjData;

    // The drivers window; a new one for every load of it.
    std::unique_ptr<frmSystemDrivers> drivers_;
};
