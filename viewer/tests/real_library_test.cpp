// The viewer against the real library, registered by regsvr into the test's own store: this
// machine's processes in the tree, this process's modules, the drivers window, and a
// screenshot of both windows for a person to look at.
#include <unistd.h>

#include <QDir>
#include <QTreeWidget>

#include <cstdlib>

#include "ViewerTestSupport.h"
#include "basTestPSAPI.h"
#include "frmSystemDrivers.h"

namespace {

using viewer_testing::MessagePrompts;
using viewer_testing::Messages;

// Runs the viewer on the real library and on whatever this machine is running, so the expectations
// are lower bounds or relations between shown values, such as a heading's count against the rows
// of its list. SetUp turns the fake off, runs the base setup and then registers the library before
// any window opens. The tests find this process's own node by its id, open its modules and memory,
// and take the drivers window through opening, refreshing and closing.
class RealLibraryTest : public viewer_testing::ViewerTest {
  protected:
    void SetUp() override {
        // Cleared before the base SetUp runs, so that the setup already sees it.
        useFake_ = false;
        ViewerTest::SetUp();
        // A local static runs regsvr once, at the first test and after the base setup. Later tests
        // reuse the result, so one failure stops them all at the assertion below.
        static const bool registered = [] {
            // The quotes keep a path with blanks in one piece when the shell splits the command.
            std::string command =
                std::string("'") + REGSVR_PATH + "' '" + CORVANE_MODULE_PATH + "'";
            return std::system(command.c_str()) == 0;
        }();
        ASSERT_TRUE(registered) << "regsvr could not register " << CORVANE_MODULE_PATH;
    }

    // The process node of this test process.
    forms::Node* OwnNode(frmTestPSAPI& form) {
        // The opening "(ID:" is part of the marker, so process 35 is not mistaken for "x
        // (ID:135)".
        const QString marker = QStringLiteral(" (ID:%1)").arg(getpid());
        auto& nodes = form.tvwProcesses.Nodes();
        // Nodes are counted from 1, and child nodes are among them; their texts don't end in the
        // marker.
        for (int i = 1; i <= nodes.Count(); ++i)
            if (nodes(i).Text().endsWith(marker))
                return &nodes(i);
        return nullptr;
    }

    void Save(QWidget* window, const QString& name) {
        // Pending layout and paint events must run first, or the picture could show an older
        // state.
        forms::testing::ProcessEvents();
        const QString path = QDir(QStringLiteral(SCREENSHOT_DIR)).filePath(name);
        EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
    }
};

TEST_F(RealLibraryTest, TheMainWindowListsThisMachinesProcesses) {
    frmTestPSAPI& form = ShowMainForm();
    ASSERT_EQ(MessagePrompts(), std::vector<QString>{});
    ASSERT_GT(form.Rows(), 1);
    EXPECT_EQ(form.lblCaption(2).Caption(), QString::number(form.Rows()));
    EXPECT_EQ(form.tvwProcesses.TreeWidget()->topLevelItemCount(), form.Rows());
    forms::Node* own = OwnNode(form);
    ASSERT_NE(own, nullptr) << "this process is not in the tree";
    // Linux keeps 15 characters of a process name, which leaves exactly this much of
    // viewer_real_library_test. A longer form would match as well.
    EXPECT_TRUE(own->Text().startsWith(QStringLiteral("viewer_real_lib")));
    // The first process's details: the nine-row detail table under "Details:".
    EXPECT_EQ(form.lblCaption(1).Caption(), "Details:");
    EXPECT_EQ(form.lstvwDetails.ListItems().Count(), 9);
    EXPECT_EQ(form.lstvwDetails.ColumnHeaders().Count(), 2);
}

TEST_F(RealLibraryTest, AModulesNodeListsThatProcesssModules) {
    frmTestPSAPI& form = ShowMainForm();
    forms::Node* own = OwnNode(form);
    ASSERT_NE(own, nullptr);
    forms::Node* modules = nullptr;
    forms::Node* memory = nullptr;
    auto& nodes = form.tvwProcesses.Nodes();
    for (int i = 1; i <= nodes.Count(); ++i) {
        // Only this process's own children count. The one that isn't "Process Modules" is taken as
        // the memory node.
        if (nodes(i).Parent() != own)
            continue;
        (nodes(i).Text() == "Process Modules" ? modules : memory) = &nodes(i);
    }
    ASSERT_NE(modules, nullptr);
    ASSERT_NE(memory, nullptr);

    form.tvwProcesses_NodeClick(*modules);
    const int count = form.lstvwDetails.ListItems().Count();
    ASSERT_GT(count, 3);
    EXPECT_EQ(form.lblCaption(1).Caption(), QStringLiteral("Details (%1 modules):").arg(count));
    // This program's own file and the automation runtime are among its modules.
    QStringList texts;
    // Text is the first column and SubItems(1) the second, so k stops one short of the column
    // count. Joining whole rows lets the search below ignore which column holds the path.
    for (int r = 1; r <= count; ++r) {
        auto& item = form.lstvwDetails.ListItems().Item(r);
        QString row = item.Text();
        for (int k = 1; k < form.lstvwDetails.ColumnHeaders().Count(); ++k)
            row += " " + item.SubItems(k);
        texts << row;
    }
    EXPECT_TRUE(texts.join('\n').contains("viewer_real_library_test"))
        << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.join('\n').contains("libautomation")) << texts.join('\n').toStdString();

    // The memory table replaces the modules, and the heading must lose its count.
    form.tvwProcesses_NodeClick(*memory);
    EXPECT_EQ(form.lblCaption(1).Caption(), "Details:");
    EXPECT_GT(form.lstvwDetails.ListItems().Count(), 0);

    // The list holds the memory table by now, so the modules are selected and loaded again for the
    // picture. The parent is expanded before scrolling because a child of a collapsed node has no
    // visible place.
    form.tvwProcesses.SetSelectedItem(modules);
    form.tvwProcesses_NodeClick(*modules);
    modules->Parent()->SetExpanded(true);
    form.tvwProcesses.TreeWidget()->scrollToItem(modules->Item());
    Save(form.Window(), QStringLiteral("Test-main-window.png"));
    EXPECT_EQ(MessagePrompts(), std::vector<QString>{});
}

TEST_F(RealLibraryTest, TheDriversWindowOpensOnceRefreshesAndClosesWithTheMainWindow) {
    frmTestPSAPI& form = ShowMainForm();
    form.cmdDrivers.SetValue(true);
    frmSystemDrivers* drivers = form.DriversWindow();
    ASSERT_NE(drivers, nullptr);
    // A second press must keep the same window.
    form.cmdDrivers.SetValue(true);
    EXPECT_EQ(form.DriversWindow(), drivers);

    const QString caption = drivers->lblCaption(0).Caption();
    ASSERT_TRUE(caption.startsWith("System Drivers:  ")) << caption.toStdString();
    EXPECT_FALSE(caption.contains("failed")) << caption.toStdString();
    const int count = drivers->lstvwDetails.ListItems().Count();
    ASSERT_GT(count, 0);  // the kernel at least
    EXPECT_EQ(caption, QStringLiteral("System Drivers:  %1").arg(count));
    EXPECT_EQ(drivers->lstvwDetails.ColumnHeaders().Count(), 3);
    EXPECT_TRUE(drivers->lstvwDetails.ListItems().Item(1).Text().startsWith("0x"));

    drivers->cmdRefresh.SetValue(true);
    // Still 3 and not 6: a refresh replaces the columns. The row count is only checked to be
    // positive, since drivers may come and go between two requests.
    EXPECT_EQ(drivers->lstvwDetails.ColumnHeaders().Count(), 3);
    EXPECT_GT(drivers->lstvwDetails.ListItems().Count(), 0);
    Save(drivers->Window(), QStringLiteral("Test-drivers-window.png"));

    // Only the main window is told to close. The drivers window must go with it and let go of its
    // table, and the shared library object must be released.
    form.cmdClose.SetValue(true);
    EXPECT_FALSE(drivers->IsLoaded());
    EXPECT_EQ(drivers->Drivers(), nullptr);
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_FALSE(basTestPSAPI::gobjPerformance);
    EXPECT_EQ(MessagePrompts(), std::vector<QString>{});
}

}  // namespace
