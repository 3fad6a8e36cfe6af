#include "frmTestPSAPI.h"

#include "ColumnWidths.h"
#include "LibraryCalls.h"
#include "NodeText.h"
#include "Rounding.h"
#include "ShownText.h"
#include "WindowIcons.h"
#include "basTestPSAPI.h"
#include "frmSystemDrivers.h"

using basTestPSAPI::gobjPerformance;
using basTestPSAPI::kAppTitle;
using viewer::CellNumber;
using viewer::CellText;
using viewer::ShownCellText;

namespace {

double R(double x) {
    return viewer::RoundHalfEven(x);
}

// The smallest outer size that the layout keeps, in twips.
constexpr float kMinimumWidth = 6500;
constexpr float kMinimumHeight = 2500;

const QString kProcessDetail = QStringLiteral("Process Detail");
const QString kProcessMemory = QStringLiteral("Process Memory");
const QString kProcessModules = QStringLiteral("Process Modules");

}  // namespace

frmTestPSAPI::frmTestPSAPI()
    : picSplitter(*this),
      cmdDrivers(*this),
      cmdRefresh(*this),
      tvwProcesses(*this),
      cmdClose(*this),
      lstvwDetails(*this),
      lblCaption(*this, 3) {
    // The design: positions and sizes in twips of the client area.
    SetCaption(QStringLiteral("Test PSAPI -- Processes, Modules, and Memory"));
    SetBorderStyle(forms::FormBorderStyle::Sizable);
    SetIcon(viewer::ComputerIcon(viewer::ComputerScreen::Processes));
    SetFontSize(8);
    SetClientSize(9180, 5775);
    SetLeft(765);
    SetTop(1740);
    // The window manager's resize handle stops where the layout would size the window back.
    SetMinimumSize(kMinimumWidth, kMinimumHeight);

    picSplitter.Move(3300, 330, 225, 4725);
    picSplitter.SetBorderStyle(forms::vbBSNone);
    picSplitter.SetDragMode(forms::vbAutomatic);
    picSplitter.SetMouseIcon(forms::SplitterCursor());

    cmdDrivers.Move(5520, 5250, 1065, 375);
    cmdDrivers.SetCaption(QStringLiteral("&Drivers"));
    cmdRefresh.Move(6720, 5250, 1065, 375);
    cmdRefresh.SetCaption(QStringLiteral("&Refresh"));
    tvwProcesses.Move(90, 360, 3225, 4755);
    cmdClose.Move(7920, 5250, 1065, 375);
    cmdClose.SetCaption(QStringLiteral("Exit"));
    cmdClose.SetCancel(true);
    lstvwDetails.Move(3450, 360, 5535, 4755);

    lblCaption(2).Move(1020, 150, 150, 195);
    lblCaption(2).SetForeColor(forms::SystemColor::Highlight);
    lblCaption(2).SetCaption(QStringLiteral("xx"));
    lblCaption(2).SetAutoSize(true);
    lblCaption(1).Move(3480, 150, 525, 195);
    lblCaption(1).SetCaption(QStringLiteral("Details:"));
    lblCaption(1).SetAutoSize(true);
    lblCaption(0).Move(120, 150, 780, 195);
    lblCaption(0).SetCaption(QStringLiteral("Processes:"));
    lblCaption(0).SetAutoSize(true);

    // In front of the tree and the list, so that it can still be grabbed when a layout that
    // failed part way (a drop past the right limit) leaves them over it.
    picSplitter.ZOrder(forms::vbBringToFront);

    SetTabOrder({&lstvwDetails, &cmdClose, &tvwProcesses, &lblCaption(0), &lblCaption(1),
                 &cmdRefresh, &cmdDrivers, &lblCaption(2), &picSplitter});

    cmdRefresh.OnClick([this] { cmdRefresh_Click(); });
    cmdDrivers.OnClick([this] { cmdDrivers_Click(); });
    cmdClose.OnClick([this] { cmdClose_Click(); });
    tvwProcesses.OnNodeClick([this](forms::Node& node) { tvwProcesses_NodeClick(node); });
    tvwProcesses.OnDragDrop(
        [this](forms::Control& source, float x, float y) { tvwProcesses_DragDrop(source, x, y); });
    lstvwDetails.OnDragDrop(
        [this](forms::Control& source, float x, float y) { lstvwDetails_DragDrop(source, x, y); });
}

frmTestPSAPI::~frmTestPSAPI() = default;

frmSystemDrivers* frmTestPSAPI::DriversWindow() const {
    return drivers_ && drivers_->IsLoaded() ? drivers_.get() : nullptr;
}

// ---- Start-up and lifecycle ----------------------------------------------------------------

void frmTestPSAPI::Form_Load() {
    tvwProcesses.SetLineStyle(forms::tvwRootLines);
    tvwProcesses.SetIndentation(0);
    tvwProcesses.SetPathSeparator(QStringLiteral("\\"));
    mdblTreeFraction = 0.4;
    mdblListFraction = 0.6;
    lstvwDetails.SetView(forms::lvwReport);
    // No count is known until a list arrives: should the object not be created, the label
    // stays empty as Refresh leaves it, never with its design text.
    lblCaption(2).SetCaption(QString());
    gobjPerformance = viewer::CreatePerformance();
    cmdRefresh_Click();
}

void frmTestPSAPI::Form_Resize() {
    ArrangeControls();
}

void frmTestPSAPI::Form_Unload(int& cancel) {
    (void)cancel;  // the viewer always lets the window close
    // The drivers window sends its requests through gobjPerformance: it goes first.
    if (frmSystemDrivers* drivers = DriversWindow())
        drivers->FormClose();
    mobjData = nullptr;
    gobjPerformance = nullptr;
}

void frmTestPSAPI::cmdRefresh_Click() {
    lstvwDetails.ColumnHeaders().Clear();
    lstvwDetails.ListItems().Clear();
    lblCaption(2).SetCaption(QString());
    mobjData = viewer::Processes(gobjPerformance.get(), 0, DetailsProcesses, true);
    LoadProcesses();
}

void frmTestPSAPI::cmdDrivers_Click() {
    // Never more than one drivers window: a closed one is replaced by a new one, which its
    // own load fills; an open one is only brought forward.
    if (!DriversWindow())
        drivers_ = std::make_unique<frmSystemDrivers>();
    drivers_->Show();
}

void frmTestPSAPI::cmdClose_Click() {
    Unload();
}

// ---- Process tree --------------------------------------------------------------------------

void frmTestPSAPI::LoadProcesses() {
    auto& nodes = tvwProcesses.Nodes();
    nodes.Clear();
    mlngRows = viewer::DataRows(mobjData.get());
    lblCaption(2).SetCaption(QString::number(mlngRows));
    mvarData = viewer::DataArray(mobjData.get());
    const LONG rows = mlngRows;
    for (LONG r = 1; r <= rows; ++r) {
        const VARIANT& id = mvarData.Cell(r, 1);
        const VARIANT& name = mvarData.Cell(r, 2);
        const QString key = QStringLiteral("Proc") + QString::number(r);
        nodes.Add(key, viewer::ProcessNodeText(CellText(name), CellText(id)));
        if (CellNumber(id) != 0 && CellText(name).toUpper() != QStringLiteral("UNKNOWN")) {
            nodes.Add(key, forms::tvwChild, key + QStringLiteral("_Modules"), kProcessModules);
            nodes.Add(key, forms::tvwChild, key + QStringLiteral("_Memory"), kProcessMemory);
        }
    }
    // A table without rows leaves the tree empty: there is no first process to show.
    if (nodes.Count() == 0) {
        mvarData.Clear();
        return;
    }
    forms::Node& first = nodes(1);
    tvwProcesses.SetSelectedItem(&first);
    tvwProcesses.Refresh();
    tvwProcesses_NodeClick(first);
}

void frmTestPSAPI::tvwProcesses_NodeClick(forms::Node& node) {
    mvarData.Clear();
    lstvwDetails.ColumnHeaders().Clear();
    lstvwDetails.ListItems().Clear();
    const QString text = node.Text();
    if (text.contains(QLatin1Char(':'))) {
        ShowDetails(kProcessDetail, viewer::ProcessIdFromNodeText(text));
        return;
    }
    const LONG processId = viewer::ProcessIdFromFullPath(node.FullPath());
    if (text.contains(kProcessMemory)) {
        ShowDetails(kProcessMemory, processId);
    } else if (text.contains(kProcessModules)) {
        ShowDetails(kProcessModules, processId);
    } else {
        forms::MsgBox(QStringLiteral("Incorrect data, please check the LoadProcesses sub"),
                      forms::vbExclamation | forms::vbOKOnly, kAppTitle);
    }
}

// ---- Details list --------------------------------------------------------------------------

void frmTestPSAPI::ShowDetails(const QString& nodeKind, LONG processId) {
    if (nodeKind == kProcessDetail)
        mobjData = viewer::Processes(gobjPerformance.get(), processId, DetailsProcessEx, true);
    else if (nodeKind == kProcessMemory)
        mobjData = viewer::Processes(gobjPerformance.get(), processId, DetailMemory, true);
    else if (nodeKind == kProcessModules)
        mobjData = viewer::Processes(gobjPerformance.get(), processId, DetailModules, true);
    // Any other kind: no request; the table already held is shown again.

    lstvwDetails.ColumnHeaders().Clear();
    lstvwDetails.ListItems().Clear();
    const LONG cols = viewer::DataCols(mobjData.get());
    const LONG rows = viewer::DataRows(mobjData.get());
    lblCaption(1).SetCaption(nodeKind == kProcessModules
                                 ? QStringLiteral("Details (%1 modules):").arg(rows)
                                 : QStringLiteral("Details:"));
    if (cols <= 0 || rows <= 0) {
        forms::MsgBox(QStringLiteral("Error returning ObjectData"), forms::vbOKOnly, kAppTitle);
        return;
    }
    const viewer::Grid columns = viewer::ColumnArray(mobjData.get());
    const viewer::Grid data = viewer::DataArray(mobjData.get());
    // The list's width as it is now, in single precision; each header gets its fraction.
    const float listWidth = lstvwDetails.Width();
    for (LONG c = 1; c <= cols; ++c) {
        const QString caption = CellText(columns.Cell(c, 1));
        lstvwDetails.ColumnHeaders().Add(
            viewer::ShownText(caption),
            viewer::FittedColumnWidth(lstvwDetails, caption,
                                      listWidth * CellNumber(columns.Cell(c, 2)), data, c, rows));
    }
    for (LONG r = 1; r <= rows; ++r) {
        forms::ListItem& item = lstvwDetails.ListItems().Add(ShownCellText(data.Cell(r, 1)));
        for (LONG k = 1; k <= cols - 1; ++k)
            item.SetSubItems(k, ShownCellText(data.Cell(r, k + 1)));
    }
}

// ---- Layout and splitter -------------------------------------------------------------------

void frmTestPSAPI::ArrangeControls() {
    try {
        // Setting a size lays the window out at once (Form_Resize, inside the call).
        if (Height() < kMinimumHeight - 1)
            SetHeight(kMinimumHeight);
        if (Width() < kMinimumWidth - 1) {
            SetWidth(kMinimumWidth);
            return;
        }
        const double W = ScaleWidth();
        const double H = ScaleHeight();
        const double U = R(W - 240);
        const double P = R(H - (cmdClose.Height() + 360 + 240));

        tvwProcesses.Move(90, 360, R(mdblTreeFraction * U), P);
        lstvwDetails.Move(R(tvwProcesses.Left() + tvwProcesses.Width() + 90), 360,
                          R(U * mdblListFraction), P);
        picSplitter.Move(R(tvwProcesses.Left() + tvwProcesses.Width()), 360, 60, P);
        forms::Label& heading = lblCaption(1);
        heading.Move(R(lstvwDetails.Left()), 150, R(heading.Width()), R(heading.Height()));
        cmdClose.Move(R(W - (cmdClose.Width() + 90)),
                      R(lstvwDetails.Top() + lstvwDetails.Height() + 120), R(cmdClose.Width()),
                      R(cmdClose.Height()));
        cmdRefresh.Move(R(cmdClose.Left() - (cmdRefresh.Width() + 90)), R(cmdClose.Top()),
                        R(cmdClose.Width()), R(cmdClose.Height()));
        cmdDrivers.Move(R(cmdRefresh.Left() - (cmdDrivers.Width() + 90)), R(cmdClose.Top()),
                        R(cmdClose.Width()), R(cmdClose.Height()));
    } catch (...) {
        const forms::RuntimeError e = forms::CurrentExceptionAsRuntimeError();
        // A minimized or maximized window refuses to be sized: nothing to lay out then.
        if (e.Number() == forms::kErrFormMinMax)
            return;
        forms::MsgBox(QStringLiteral("Error: ") + e.Description(), forms::vbOKOnly, kAppTitle);
    }
}

void frmTestPSAPI::SetSplitFractions(const double& position) {
    const double base = ScaleWidth() - 270;
    mdblTreeFraction = position / base;
    mdblListFraction = 1 - mdblTreeFraction;
}

void frmTestPSAPI::DropSplitter(forms::Control& receiver, forms::Control& source, float x) {
    // The bar is the only control of the window that can be dragged.
    if (&source != &picSplitter)
        return;
    picSplitter.SetLeft(receiver.Left() + x);
    const double position = picSplitter.Left();
    SetSplitFractions(position);
    ArrangeControls();
}

void frmTestPSAPI::tvwProcesses_DragDrop(forms::Control& source, float x, float) {
    DropSplitter(tvwProcesses, source, x);
}

void frmTestPSAPI::lstvwDetails_DragDrop(forms::Control& source, float x, float) {
    DropSplitter(lstvwDetails, source, x);
}
