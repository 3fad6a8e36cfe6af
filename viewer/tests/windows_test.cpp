// The main window's lifecycle and the drivers window, against the fake library: loading,
// Esc and Exit, closing with the drivers window open, one drivers window at most, its fill,
// its refresh, and a failed request shown as a failure.
#include <QApplication>
#include <QSet>
#include <QTest>

#include "ViewerTestSupport.h"
#include "WindowIcons.h"
#include "basTestPSAPI.h"
#include "frmSystemDrivers.h"

namespace {

using viewer_testing::Fake;
using viewer_testing::Messages;

// Takes the main window and the drivers window through opening, use and closing with the fake
// library behind them. Buttons are pressed with SetValue(true) and keys are sent to the widget
// that has the focus. The closing tests check that nothing of the library is still held, through
// gobjPerformance and the fake's count of live objects. Later tests make the driver request fail,
// take the library out of the registration store before the window opens, and check the window
// icons pixel by pixel.
constexpr VARIANT_BOOL kTrue = VARIANT_TRUE;

// Counts over everything recorded since the fake was last reset, so a second fill makes the total
// 2 and not 1.
std::size_t CountCalls(LONG detailType) {
    std::size_t n = 0;
    for (const auto& c : Fake().Calls())
        n += c.detailType == detailType;
    return n;
}

class WindowsTest : public viewer_testing::ViewerTest {};

TEST_F(WindowsTest, TheMainWindowAsDesigned) {
    frmTestPSAPI& form = ShowMainForm();
    EXPECT_EQ(form.Caption(), "Test PSAPI -- Processes, Modules, and Memory");
    EXPECT_FALSE(form.Window()->windowIcon().isNull());
    EXPECT_EQ(form.cmdDrivers.Caption(), "&Drivers");
    EXPECT_EQ(form.cmdRefresh.Caption(), "&Refresh");
    EXPECT_EQ(form.cmdClose.Caption(), "Exit");
    // This is what lets Esc press Exit, whichever control has the focus.
    EXPECT_TRUE(form.cmdClose.Cancel());
    EXPECT_EQ(form.lblCaption(0).Caption(), "Processes:");
    EXPECT_EQ(form.tvwProcesses.LineStyle(), forms::tvwRootLines);
    EXPECT_EQ(form.tvwProcesses.PathSeparator(), "\\");
    EXPECT_EQ(form.lstvwDetails.View(), forms::lvwReport);
    EXPECT_DOUBLE_EQ(form.TreeFraction(), 0.4);
    EXPECT_DOUBLE_EQ(form.ListFraction(), 0.6);
    ASSERT_TRUE(basTestPSAPI::gobjPerformance);
    // The details list has the focus when the window opens.
    form.Window()->activateWindow();
    // No widget has the keyboard focus until the window is active, so the keys below would have no
    // target without the wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Window()));
    EXPECT_EQ(QApplication::focusWidget(), form.lstvwDetails.Widget());
    // Tab must go from the details list to Exit, then to the tree, then to Refresh.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.cmdClose.Widget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.tvwProcesses.Widget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.cmdRefresh.Widget());
}

TEST_F(WindowsTest, EscClosesTheViewerAndReleasesEverything) {
    frmTestPSAPI& form = ShowMainForm();
    form.Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Window()));
    // The key goes to the focused control, not to the Exit button, and must find its way to the
    // button from there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The form object outlives its window being unloaded, so its state can still be read here.
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_FALSE(form.Window()->isVisible());
    EXPECT_EQ(form.Table(), nullptr);
    EXPECT_FALSE(basTestPSAPI::gobjPerformance);
    // One reference left in the form, its table or the shared object would keep this above 0.
    EXPECT_EQ(Fake().LiveObjects(), 0);
    EXPECT_EQ(form.DriversWindow(), nullptr);  // never opened, not made on the way out
}

TEST_F(WindowsTest, ClosingTheMainWindowClosesTheDriversWindowFirst) {
    frmTestPSAPI& form = ShowMainForm();
    form.cmdDrivers.SetValue(true);
    frmSystemDrivers* drivers = form.DriversWindow();
    ASSERT_NE(drivers, nullptr);
    // The drivers window really holds a table of its own here; otherwise the release checked below
    // would prove nothing.
    ASSERT_NE(drivers->Drivers(), nullptr);
    // close returns true only when the window accepts it, so the drivers window being open must
    // not hold it up.
    EXPECT_TRUE(form.Window()->close());  // the close box
    EXPECT_FALSE(drivers->IsLoaded());
    EXPECT_FALSE(drivers->Window()->isVisible());
    EXPECT_EQ(drivers->Drivers(), nullptr);
    EXPECT_FALSE(basTestPSAPI::gobjPerformance);
    EXPECT_EQ(Fake().LiveObjects(), 0);
}

TEST_F(WindowsTest, ThereIsNeverMoreThanOneDriversWindow) {
    frmTestPSAPI& form = ShowMainForm();
    form.cmdDrivers.SetValue(true);
    frmSystemDrivers* first = form.DriversWindow();
    form.cmdDrivers.SetValue(true);
    EXPECT_EQ(form.DriversWindow(), first);
    EXPECT_EQ(CountCalls(DetailDriver), 1u);  // brought forward, not filled again

    // Closed and opened again: a new window with a fill of its own.
    first->cmdClose.SetValue(true);
    // The form must forget the closed window, or the next press would bring forward one that is no
    // longer loaded.
    EXPECT_EQ(form.DriversWindow(), nullptr);
    form.cmdDrivers.SetValue(true);
    ASSERT_NE(form.DriversWindow(), nullptr);
    EXPECT_TRUE(form.DriversWindow()->IsShown());
    EXPECT_EQ(CountCalls(DetailDriver), 2u);
}

TEST_F(WindowsTest, TheDriversWindowListsTheDriverTable) {
    // No driver table is scripted, so the two rows checked below are the fake's own.
    frmTestPSAPI& form = ShowMainForm();
    form.cmdDrivers.SetValue(true);
    frmSystemDrivers& drivers = *form.DriversWindow();
    EXPECT_EQ(drivers.Caption(), "Test PSAPI -- System Drivers");
    EXPECT_FLOAT_EQ(drivers.ScaleWidth(), 7575);
    EXPECT_FLOAT_EQ(drivers.ScaleHeight(), 4485);
    EXPECT_EQ(drivers.lblCaption(0).Caption(), "System Drivers:  2");
    auto& headers = drivers.lstvwDetails.ColumnHeaders();
    ASSERT_EQ(headers.Count(), 3);
    EXPECT_EQ(headers.Item(1).Text(), "Load Address");
    // The addresses' 16 digits are shown whole: wider than its share of 0.14 (1022.7).
    EXPECT_FLOAT_EQ(headers.Item(1).Width(),
                    drivers.lstvwDetails.CellTextWidth(QStringLiteral("0xFFFFFFFFC0000000")));
    EXPECT_GT(headers.Item(1).Width(), 1022.7f);
    // The share of 0.14 for 1022.7 means a total of 7305, and 1168.8 and 3871.65 are 0.16 and 0.53
    // of that. Widening the first column therefore takes nothing from the other two.
    EXPECT_FLOAT_EQ(headers.Item(2).Width(), 1168.8f);
    EXPECT_FLOAT_EQ(headers.Item(3).Width(), 3871.65f);
    auto& items = drivers.lstvwDetails.ListItems();
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items.Item(1).Text(), "0xFFFFFFFF81000000");
    EXPECT_EQ(items.Item(1).SubItems(1), "vmlinux");
    EXPECT_EQ(items.Item(2).SubItems(2), "/lib/modules/ext4.ko");

    // Refresh: cleared first, so exactly the same again.
    drivers.cmdRefresh.SetValue(true);
    // The references taken before the refresh still serve: the collections are emptied and filled
    // again, not replaced.
    EXPECT_EQ(headers.Count(), 3);
    EXPECT_EQ(items.Count(), 2);
    for (const auto& c : Fake().Calls())
        if (c.detailType == DetailDriver) {
            // The first fill and the refresh must make exactly the same request.
            EXPECT_EQ(c, (FakeCall{1, DetailDriver, kTrue}));
        }
    EXPECT_EQ(CountCalls(DetailDriver), 2u);

    // Esc closes it, like Close.
    drivers.Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(drivers.Window()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(drivers.IsLoaded());
    EXPECT_EQ(drivers.Drivers(), nullptr);
    // Esc in the drivers window must close only that window and leave the main one open.
    EXPECT_TRUE(form.IsLoaded());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(WindowsTest, AFailedDriverRequestReadsAsAFailure) {
    // Set before the window opens, but only driver requests fail, so the main window loads as
    // usual.
    Fake().Fail(DetailDriver, -1, static_cast<HRESULT>(0x800405A8),
                u"Corvane.OLEPerformance:Processes", u"Object required");
    frmTestPSAPI& form = ShowMainForm();
    form.cmdDrivers.SetValue(true);
    frmSystemDrivers& drivers = *form.DriversWindow();
    // Not "a system with 0 drivers": the count, an empty list, and the error in the box the
    // main window shows its errors in.
    EXPECT_EQ(drivers.lblCaption(0).Caption(), "System Drivers:  0");
    EXPECT_EQ(drivers.lstvwDetails.ColumnHeaders().Count(), 0);
    EXPECT_EQ(drivers.lstvwDetails.ListItems().Count(), 0);
    ASSERT_EQ(Messages().size(), 1u);
    // As a signed number 0x800405A8 is 2147747240 - 4294967296 = -2147220056.
    EXPECT_EQ(Messages()[0].prompt,
              "Error 0x800405A8 (-2147220056)\nSource: Corvane.OLEPerformance:Processes\n"
              "Object required");
    EXPECT_EQ(Messages()[0].title, "Test Corvane OLE Tool");
    EXPECT_EQ(Messages()[0].style, forms::vbCritical);
    EXPECT_TRUE(drivers.IsShown());

    // A success, then a failure: the table held before is shown again, and the failure said.
    Fake().Reset();
    drivers.cmdRefresh.SetValue(true);
    EXPECT_EQ(drivers.lblCaption(0).Caption(), "System Drivers:  2");
    EXPECT_EQ(Messages().size(), 1u);
    Fake().Fail(DetailDriver, -1, E_FAIL, u"", u"");
    drivers.cmdRefresh.SetValue(true);
    // The count, the columns and the rows all come from the table of the last success; a failed
    // refresh must not empty the window.
    EXPECT_EQ(drivers.lblCaption(0).Caption(), "System Drivers:  2");
    EXPECT_EQ(drivers.lstvwDetails.ColumnHeaders().Count(), 3);
    EXPECT_EQ(drivers.lstvwDetails.ListItems().Count(), 2);
    ASSERT_EQ(Messages().size(), 2u);
    // Unlike the first failure this one shows no source line, and its text is the system's own for
    // E_FAIL.
    EXPECT_EQ(Messages()[1].prompt, "Error 0x80004005 (-2147467259)\nUnspecified error");
}

}  // namespace

namespace {

class StartTest : public viewer_testing::ViewerTest {};

TEST_F(StartTest, WithoutARegisteredLibraryTheWindowOpensAndSaysWhy) {
    viewer_testing::Fake();  // registered by now; take it out for this test
    // A GUID in braces takes 38 characters, and the terminating null makes 39.
    OLECHAR clsid[39] = {};
    StringFromGUID2(CLSID_OLEPerformance, clsid, 39);
    const std::u16string key = std::u16string(u"CLSID\\") + clsid;
    // The key must be gone before the window opens, or the library would still be found and the
    // test would check nothing.
    ASSERT_EQ(RegStoreDeleteTree(key.c_str()), S_OK);
    frmTestPSAPI& form = ShowMainForm();
    // Registered again at once, before any assertion can end the test, so that later tests find
    // the library. The window has already tried and failed to create its object and doesn't try
    // again in the steps below.
    viewer_testing::RegisterServer(viewer_testing::Fake().Path());

    EXPECT_TRUE(form.IsShown());
    EXPECT_FALSE(basTestPSAPI::gobjPerformance);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt, "Error 0x80040154 (-2147221164)\nClass not registered");
    EXPECT_EQ(Messages()[0].title, "Test Corvane OLE Tool");
    // The count label shows no count, and never its design text.
    EXPECT_EQ(form.lblCaption(2).Caption(), "");
    // There is no library object to ask: Refresh says so, and nothing breaks.
    form.cmdRefresh.SetValue(true);
    // The library is registered again by now, yet Refresh still reports the missing object.
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(
        Messages()[1].prompt,
        "Error 0x0000005B (91)\nSource: Test\nObject variable or With block variable not set");
    form.cmdDrivers.SetValue(true);
    ASSERT_NE(form.DriversWindow(), nullptr);
    EXPECT_EQ(form.DriversWindow()->lblCaption(0).Caption(), "System Drivers:  0");
    ASSERT_EQ(Messages().size(), 3u);
    // The drivers window depends on the same shared object as the main window, so it fails with
    // the same words.
    EXPECT_EQ(Messages()[2].prompt, Messages()[1].prompt);
}

TEST(WindowIcons, ASmallComputerInSixteenColoursAtTwoSizes) {
    const QSet<QRgb> palette = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
    };
    for (auto screen : {viewer::ComputerScreen::Processes, viewer::ComputerScreen::Drivers}) {
        // Both sizes must come out at exactly the size asked for.
        for (int size : {16, 32}) {
            QImage image = viewer::ComputerIconImage(screen, size);
            ASSERT_EQ(image.size(), QSize(size, size));
            int drawn = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    QRgb p = image.pixel(x, y);
                    // A fully transparent pixel has no visible colour, so it is neither counted
                    // nor looked up.
                    if (qAlpha(p) == 0)
                        continue;
                    ++drawn;
                    // qRgb rebuilds the colour as opaque, as the palette entries are, so only red,
                    // green and blue decide the match.
                    EXPECT_TRUE(palette.contains(qRgb(qRed(p), qGreen(p), qBlue(p))));
                }
            // More than 85 of 256 pixels at size 16 and more than 341 of 1024 at size 32, so an
            // almost empty image fails.
            EXPECT_GT(drawn, size * size / 3);
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // a shape, not a square
        }
    }
    // The two windows must be told apart by their icons, so the screen drawn has to change the
    // picture.
    EXPECT_NE(viewer::ComputerIconImage(viewer::ComputerScreen::Processes, 32),
              viewer::ComputerIconImage(viewer::ComputerScreen::Drivers, 32));
}

// The desktop's icon of the viewer (viewer/desktop) is the main window's at the theme's larger
// sizes: the 32-pixel picture with each pixel a square of whole pixels, nothing smoothed.
TEST(WindowIcons, LargerSizesAreTheSamePictureInWholePixels) {
    const QImage base = viewer::ComputerIconImage(viewer::ComputerScreen::Processes, 32);
    for (int size : {64, 128, 256}) {
        const QImage image = viewer::ComputerIconImage(viewer::ComputerScreen::Processes, size);
        ASSERT_EQ(image.size(), QSize(size, size));
        const int scale = size / 32;
        int differing = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (image.pixel(x, y) != base.pixel(x / scale, y / scale))
                    ++differing;
        EXPECT_EQ(differing, 0) << size << " x " << size;
    }
    const QImage between = viewer::ComputerIconImage(viewer::ComputerScreen::Processes, 48);
    ASSERT_EQ(between.size(), QSize(48, 48));
    EXPECT_EQ(qAlpha(between.pixel(0, 0)), 0);
    EXPECT_EQ(between.pixel(24, 16), base.pixel(16, 10));  // inside the screen's picture
}

}  // namespace
