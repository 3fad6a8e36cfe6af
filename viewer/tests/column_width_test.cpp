// Column widths of the details list and the drivers list with 64-bit values: the columns of
// addresses and handles grow until their cells are shown whole, in the list's own font; every
// other column keeps its share of the list's width.
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>

#include "ViewerTestSupport.h"
#include "frmSystemDrivers.h"

namespace {

using viewer_testing::Fake;

// Whether text shows uncut in column `column` (from 1) of the list, as the list draws a cell:
// in its font, between the margins that it keeps on either side.
bool ShowsWhole(const forms::ListView& list, int column, const QString& text) {
    const QTreeWidget* tree = list.TreeWidget();
    const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    const int room = tree->columnWidth(column - 1) - 2 * margin;
    return QFontMetrics(tree->font()).elidedText(text, Qt::ElideRight, room) == text;
}

class ColumnWidthTest : public viewer_testing::ViewerTest {};

TEST_F(ColumnWidthTest, TheModulesAddressesAndHandlesAreShownWhole) {
    const struct {
        const char16_t* caption;
        double share;
        const char16_t* cell;
        bool grows;  // a column of pointer-sized values
    } columns[] = {
        {u"Module ID", 0.18, u"140737488355328", true},
        {u"Module Name", 0.2, u"libc.so.6", false},
        {u"Base Addr", 0.18, u"0x00007FFFF7DD3000", true},
        {u"Module Path", 0.61, u"/lib/x86_64-linux-gnu/libc.so.6", false},
        {u"Size Of Image", 0.18, u"0x001C1000", false},
        {u"Entry Point", 0.18, u"0xFFFFFFFFFFFFFFFF", true},
    };
    Fake().Table(DetailModules, 1, 6, 1);
    for (LONG c = 1; c <= 6; ++c) {
        Fake().Column(c, columns[c - 1].caption, columns[c - 1].share);
        Fake().Cell(1, c, columns[c - 1].cell);
    }
    frmTestPSAPI& form = ShowMainForm();
    form.tvwProcesses_NodeClick(form.tvwProcesses.Nodes().Item("Proc2_Modules"));  // init
    const auto& headers = form.lstvwDetails.ColumnHeaders();
    ASSERT_EQ(headers.Count(), 6);
    const float listWidth = form.lstvwDetails.Width();
    for (int c = 1; c <= 6; ++c) {
        const QString caption = QString::fromStdU16String(columns[c - 1].caption);
        SCOPED_TRACE(caption.toStdString());
        const float share = listWidth * static_cast<float>(columns[c - 1].share);
        if (columns[c - 1].grows) {
            EXPECT_TRUE(
                ShowsWhole(form.lstvwDetails, c, QString::fromStdU16String(columns[c - 1].cell)));
            EXPECT_GT(headers.Item(c).Width(), share);  // the share alone cuts it
        } else {
            EXPECT_FLOAT_EQ(headers.Item(c).Width(), share);
        }
    }
}

TEST_F(ColumnWidthTest, TheDriversLoadAddressesAreShownWhole) {
    frmTestPSAPI& form = ShowMainForm();
    form.cmdDrivers.SetValue(true);
    const forms::ListView& list = form.DriversWindow()->lstvwDetails;
    for (const char* address : {"0xFFFFFFFF81000000", "0xFFFFFFFFC0000000"})
        EXPECT_TRUE(ShowsWhole(list, 1, address)) << address;
    // The other columns keep their shares.
    EXPECT_FLOAT_EQ(list.ColumnHeaders().Item(2).Width(), 1168.8f);
    EXPECT_FLOAT_EQ(list.ColumnHeaders().Item(3).Width(), 3871.65f);
}

}  // namespace
