#include "frmSystemDrivers.h"

#include <exception>
#include <functional>

#include "ColumnWidths.h"
#include "LibraryCalls.h"
#include "ShownText.h"
#include "WindowIcons.h"
#include "basTestPSAPI.h"

using viewer::CellNumber;
using viewer::CellText;
using viewer::ShownCellText;

namespace {

const QString kCaption = QStringLiteral("System Drivers:  ");

// One step of the fill: a step that fails is passed over, and the fill goes on.
void Step(const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

frmSystemDrivers::frmSystemDrivers()
    : cmdRefresh(*this), cmdClose(*this), lstvwDetails(*this), lblCaption(*this, 1) {
    SetCaption(QStringLiteral("Test PSAPI -- System Drivers"));
    SetBorderStyle(forms::FormBorderStyle::FixedDialog);
    SetShowInTaskbar(false);
    SetIcon(viewer::ComputerIcon(viewer::ComputerScreen::Drivers));
    SetFontSize(8);
    SetClientSize(7575, 4485);
    SetLeft(600);
    SetTop(4845);

    cmdRefresh.Move(2670, 3960, 1065, 375);
    cmdRefresh.SetCaption(QStringLiteral("&Refresh"));
    cmdClose.Move(3870, 3960, 1065, 375);
    cmdClose.SetCaption(QStringLiteral("Close"));
    cmdClose.SetCancel(true);
    lstvwDetails.Move(120, 150, 7305, 3645);
    lblCaption(0).Move(120, 3900, 585, 195);
    lblCaption(0).SetCaption(QStringLiteral("Drivers: "));
    lblCaption(0).SetAutoSize(true);

    SetTabOrder({&lstvwDetails, &cmdClose, &cmdRefresh, &lblCaption(0)});

    cmdRefresh.OnClick([this] { cmdRefresh_Click(); });
    cmdClose.OnClick([this] { cmdClose_Click(); });
}

frmSystemDrivers::~frmSystemDrivers() = default;

void frmSystemDrivers::Form_Load() {
    lstvwDetails.SetView(forms::lvwReport);
    LoadDrivers();
}

void frmSystemDrivers::Form_Unload(int& cancel) {
    (void)cancel;  // never cancelled
    mobjDrivers = nullptr;
}

void frmSystemDrivers::FormClose() {
    Unload();
}
void frmSystemDrivers::cmdClose_Click() {
    Unload();
}
void frmSystemDrivers::cmdRefresh_Click() {
    LoadDrivers();
}

void frmSystemDrivers::LoadDrivers() {
    forms::Label& caption = lblCaption(0);
    caption.SetCaption(kCaption);

    // From here on a step that fails is passed over. A failed request keeps the table held
    // before (none on the first fill) and is reported once the window is filled, as the main
    // window reports its errors: a count of 0 alone would read as a system without drivers.
    std::exception_ptr failure;
    try {
        mobjDrivers = viewer::Processes(basTestPSAPI::gobjPerformance.get(), 1, DetailDriver, true);
    } catch (...) {
        failure = std::current_exception();
    }
    LONG cols = 0;
    LONG rows = 0;
    viewer::Grid columns;
    viewer::Grid data;
    Step([&] { cols = viewer::DataCols(mobjDrivers.get()); });
    Step([&] { rows = viewer::DataRows(mobjDrivers.get()); });
    Step([&] { columns = viewer::ColumnArray(mobjDrivers.get()); });
    Step([&] { data = viewer::DataArray(mobjDrivers.get()); });

    Step([&] { caption.SetCaption(kCaption + QString::number(rows)); });
    Step([&] { lstvwDetails.ColumnHeaders().Clear(); });
    Step([&] { lstvwDetails.ListItems().Clear(); });

    Step([&] {
        const LONG last = columns.UpperBound(1);
        for (LONG c = 1; c <= last; ++c)
            Step([&] {
                const QString text = CellText(columns.Cell(c, 1));
                lstvwDetails.ColumnHeaders().Add(
                    viewer::ShownText(text),
                    viewer::FittedColumnWidth(lstvwDetails, text,
                                              CellNumber(columns.Cell(c, 2)) * lstvwDetails.Width(),
                                              data, c, rows));
            });
    });
    for (LONG r = 1; cols >= 1 && r <= rows; ++r) {
        forms::ListItem* item = nullptr;
        Step([&] { item = &lstvwDetails.ListItems().Add(ShownCellText(data.Cell(r, 1))); });
        if (!item)
            continue;  // no item: its sub-items cannot be set either
        Step([&] { item->SetSubItems(1, ShownCellText(data.Cell(r, 2))); });
        Step([&] { item->SetSubItems(2, ShownCellText(data.Cell(r, 3))); });
    }
    // Out of the event handler that asked for the fill, which reports it in its message box
    // (number, source, description) and carries on.
    if (failure)
        std::rethrow_exception(failure);
}
