// The main window's layout: the design client size, a splitter drop, the minimum size (as the
// program sets it and as the window system gives it), the states in which the window refuses
// to be sized, and a drop past the right limit that the bar comes back from.
#include <QTest>
#include <QWindow>

#include "ViewerTestSupport.h"

namespace {

using viewer_testing::MessagePrompts;
using viewer_testing::Messages;

struct Placement {
    const char* name;
    const forms::Control* control;
    float left, top, width, height;
};

void ExpectPlacements(const std::vector<Placement>& expected) {
    for (const auto& p : expected) {
        SCOPED_TRACE(p.name);
        EXPECT_FLOAT_EQ(p.control->Left(), p.left);
        EXPECT_FLOAT_EQ(p.control->Top(), p.top);
        EXPECT_FLOAT_EQ(p.control->Width(), p.width);
        EXPECT_FLOAT_EQ(p.control->Height(), p.height);
    }
}

class LayoutTest : public viewer_testing::ViewerTest {};

TEST_F(LayoutTest, TheDesignClientSizeGivesTheDesignedLayout) {
    frmTestPSAPI& form = ShowMainForm();
    ASSERT_FLOAT_EQ(form.ScaleWidth(), 9180);
    ASSERT_FLOAT_EQ(form.ScaleHeight(), 5775);
    const forms::Label& heading = form.lblCaption(1);
    ExpectPlacements({
        {"tree", &form.tvwProcesses, 90, 360, 3576, 4800},
        {"splitter", &form.picSplitter, 3666, 360, 60, 4800},
        {"list", &form.lstvwDetails, 3756, 360, 5364, 4800},
        {"heading", &heading, 3756, 150, heading.Width(), heading.Height()},
        {"Exit", &form.cmdClose, 8025, 5280, 1065, 375},
        {"Refresh", &form.cmdRefresh, 6870, 5280, 1065, 375},
        {"Drivers", &form.cmdDrivers, 5715, 5280, 1065, 375},
    });
    // Never moved: the fixed heading and the count beside it, which it must not overlap.
    EXPECT_FLOAT_EQ(form.lblCaption(0).Left(), 120);
    EXPECT_FLOAT_EQ(form.lblCaption(2).Left(), 1020);
    EXPECT_LE(form.lblCaption(0).Left() + form.lblCaption(0).Width(), form.lblCaption(2).Left());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(LayoutTest, ADropOfTheSplitterMovesTheBoundary) {
    frmTestPSAPI& form = ShowMainForm();
    // Dropped on the list so that the bar's left edge is at 4000.
    form.lstvwDetails_DragDrop(form.picSplitter, 4000 - 3756, 12);
    EXPECT_DOUBLE_EQ(form.TreeFraction(), 4000.0 / 8910.0);
    EXPECT_DOUBLE_EQ(form.TreeFraction() + form.ListFraction(), 1.0);
    ExpectPlacements({
        {"tree", &form.tvwProcesses, 90, 360, 4013, 4800},
        {"splitter", &form.picSplitter, 4103, 360, 60, 4800},
        {"list", &form.lstvwDetails, 4193, 360, 4927, 4800},
    });
    EXPECT_FLOAT_EQ(form.lstvwDetails.Left() + form.lstvwDetails.Width(), 9120);

    // The same on the tree; and a drop of anything but the bar changes nothing.
    form.tvwProcesses_DragDrop(form.picSplitter, 4000 - 90, 0);
    EXPECT_FLOAT_EQ(form.picSplitter.Left(), 4103);
    form.tvwProcesses_DragDrop(form.cmdRefresh, 10, 0);
    form.lstvwDetails_DragDrop(form.lblCaption(1), 10, 0);
    EXPECT_DOUBLE_EQ(form.TreeFraction(), 4000.0 / 8910.0);
    EXPECT_FLOAT_EQ(form.tvwProcesses.Width(), 4013);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(LayoutTest, TheMouseDragsTheBarOntoTheList) {
    frmTestPSAPI& form = ShowMainForm();
    QWidget* bar = form.picSplitter.Widget();
    QPoint target(267, 150);  // window pixels: 4005 twips across, over the list
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(2, 50));
    QTest::mouseMove(bar, bar->mapFrom(form.Window(), target));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, bar->mapFrom(form.Window(), target));
    // The bar went where the mouse let go, and the layout then placed it a little right.
    EXPECT_DOUBLE_EQ(form.TreeFraction(), 4005.0 / 8910.0);
    EXPECT_FLOAT_EQ(form.tvwProcesses.Width(), 4018);  // R(4018.48...)
    EXPECT_FLOAT_EQ(form.picSplitter.Left(), 4108);
}

TEST_F(LayoutTest, TheWindowKeepsItsMinimumSize) {
    frmTestPSAPI& form = ShowMainForm();
    const float frameHeight = form.Height() - form.ScaleHeight();
    const float frameWidth = form.Width() - form.ScaleWidth();

    form.SetHeight(2000);
    EXPECT_FLOAT_EQ(form.Height(), 2500);
    const float H = 2500 - frameHeight;
    EXPECT_FLOAT_EQ(form.tvwProcesses.Height(), H - 975);
    EXPECT_FLOAT_EQ(form.cmdClose.Top() + form.cmdClose.Height(), H - 120);

    form.SetWidth(5000);
    EXPECT_FLOAT_EQ(form.Width(), 6500);
    const float W = 6500 - frameWidth;
    // Laid out for the new width by the resize that the minimum raised.
    EXPECT_FLOAT_EQ(form.lstvwDetails.Left() + form.lstvwDetails.Width(), W - 60);
    EXPECT_FLOAT_EQ(form.cmdClose.Left(), W - (1065 + 90));

    // At the minimum exactly, nothing is changed.
    form.SetHeight(2499);
    EXPECT_FLOAT_EQ(form.Height(), 2499);
    EXPECT_TRUE(Messages().empty());
}

// The laid-out window fills the client area it has: the list ends 60 twips short of the right
// edge, the buttons 120 short of the bottom.
void ExpectLaidOutFor(const frmTestPSAPI& form, float W, float H) {
    EXPECT_FLOAT_EQ(form.ScaleWidth(), W);
    EXPECT_FLOAT_EQ(form.ScaleHeight(), H);
    EXPECT_FLOAT_EQ(form.lstvwDetails.Left() + form.lstvwDetails.Width(), W - 60);
    EXPECT_FLOAT_EQ(form.cmdClose.Left(), W - (1065 + 90));
    EXPECT_FLOAT_EQ(form.cmdClose.Top() + form.cmdClose.Height(), H - 120);
    EXPECT_FLOAT_EQ(form.tvwProcesses.Height(), H - 975);
}

TEST_F(LayoutTest, TheWindowSystemIsToldTheMinimumAndAShrinkFromOutsideStopsThere) {
    frmTestPSAPI& form = ShowMainForm();
    QWidget* window = form.Window();
    const QSize frame = window->frameGeometry().size() - window->size();
    // The client size that 6500 x 2500 twips outside leave, in whole pixels as a size that
    // the program sets.
    const QSize minimum(forms::TwipsToPixels(6500 - frame.width() * 15.0, 15),
                        forms::TwipsToPixels(2500 - frame.height() * 15.0, 15));
    EXPECT_EQ(window->minimumSize(), minimum);
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->minimumSize(), minimum);

    const QPoint position = window->frameGeometry().topLeft();
    // A shrink from outside the program, as far as the window manager's handle went.
    window->resize(262, 85);
    forms::testing::ProcessEvents();
    EXPECT_EQ(window->size(), minimum);
    EXPECT_EQ(window->frameGeometry().topLeft(), position);  // no jump on the way back
    // Laid out again for the size it was given back, at least the minimum outside.
    EXPECT_GE(form.Width(), 6499);
    EXPECT_GE(form.Height(), 2499);
    ExpectLaidOutFor(form, form.ScaleWidth(), form.ScaleHeight());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(LayoutTest, MinimizedOrMaximizedWindowsShowNoMessage) {
    frmTestPSAPI& form = ShowMainForm();
    const float treeWidth = form.tvwProcesses.Width();
    form.SetWindowState(forms::vbMinimized);
    forms::testing::ProcessEvents();
    EXPECT_EQ(form.WindowState(), forms::vbMinimized);
    EXPECT_FLOAT_EQ(form.tvwProcesses.Width(), treeWidth);  // not laid out while minimized
    form.SetWindowState(forms::vbMaximized);
    forms::testing::ProcessEvents();
    form.SetWindowState(forms::vbNormal);
    forms::testing::ProcessEvents();
    EXPECT_EQ(MessagePrompts(), std::vector<QString>{});
    EXPECT_FLOAT_EQ(form.tvwProcesses.Width(), treeWidth);
}

TEST_F(LayoutTest, ADropBeyondTheShareBaseIsReportedByTheLayout) {
    frmTestPSAPI& form = ShowMainForm();
    // The bar at 9000, past W - 270: the tree's share exceeds 1 and the list's is negative.
    form.lstvwDetails_DragDrop(form.picSplitter, 9000 - 3756, 0);
    EXPECT_GT(form.TreeFraction(), 1.0);
    EXPECT_LT(form.ListFraction(), 0.0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt, "Error: Invalid property value");
    EXPECT_EQ(Messages()[0].style, forms::vbOKOnly);
    EXPECT_EQ(Messages()[0].title, "Test Corvane OLE Tool");
    // The tree was placed before the list refused; the list kept its place.
    EXPECT_FLOAT_EQ(form.tvwProcesses.Width(), 9030);
    EXPECT_FLOAT_EQ(form.lstvwDetails.Left(), 3756);

    // A drop back inside lays the window out again, without a message.
    Messages().clear();
    form.tvwProcesses_DragDrop(form.picSplitter, 4000 - 90, 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FLOAT_EQ(form.lstvwDetails.Left(), 4193);
}

TEST_F(LayoutTest, TheBarDroppedPastTheRightLimitCanBeGrabbedAndDroppedAgain) {
    frmTestPSAPI& form = ShowMainForm();
    // With the mouse, as a person does it: pressed on whatever shows at a point of the window,
    // which must be the bar, and let go at another.
    const auto drag = [&](QPoint from, QPoint to) {
        QWidget* grabbed = form.Window()->childAt(from);
        ASSERT_EQ(grabbed, form.picSplitter.Widget());
        QTest::mousePress(grabbed, Qt::LeftButton, Qt::NoModifier,
                          grabbed->mapFrom(form.Window(), from));
        QTest::mouseMove(grabbed, grabbed->mapFrom(form.Window(), to));
        QTest::mouseRelease(grabbed, Qt::LeftButton, Qt::NoModifier,
                            grabbed->mapFrom(form.Window(), to));
    };
    // The bar (3666 twips, 244 pixels) let go at 9000 twips, past W - 270 = 8910.
    drag(QPoint(245, 150), QPoint(600, 150));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt, "Error: Invalid property value");
    EXPECT_FLOAT_EQ(form.picSplitter.Left(), 9000);
    EXPECT_FLOAT_EQ(form.tvwProcesses.Width(), 9030);  // the tree now lies under the bar too

    // Grabbed where it was left, over the tree and the list that the failed layout left, and
    // let go at 4005 twips: the boundary moves and the layout is whole again.
    Messages().clear();
    drag(QPoint(601, 150), QPoint(267, 150));
    EXPECT_TRUE(Messages().empty());
    EXPECT_DOUBLE_EQ(form.TreeFraction(), 4005.0 / 8910.0);
    ExpectPlacements({
        {"tree", &form.tvwProcesses, 90, 360, 4018, 4800},
        {"splitter", &form.picSplitter, 4108, 360, 60, 4800},
    });
    ExpectLaidOutFor(form, 9180, 5775);
    // Later resizes lay the window out with no message.
    form.SetClientSize(9480, 5775);
    EXPECT_TRUE(Messages().empty());
    ExpectLaidOutFor(form, 9480, 5775);
}

}  // namespace
