// The process tree and the details list against the fake library: the nodes built from the
// process table, the request that each node click makes, the heading and the headers, the
// messages, and what the viewer does with a request that fails.
#include <QTest>
#include <QTreeWidget>

#include "ViewerTestSupport.h"
#include "basTestPSAPI.h"

namespace {

using viewer_testing::Fake;
using viewer_testing::MessagePrompts;
using viewer_testing::Messages;

// Drives the main window from both ends: the fake library is given tables or failures, and the
// tests compare the requests it recorded with the tree, list, heading and messages that the form
// shows. Tables must be scripted before ShowMainForm, because loading already asks for the process
// table and then for the first process's details. Tests about clicks therefore note the number of
// calls after the load and look only at what follows. Click goes through real mouse events, while
// TreeShape and ListRows turn the shown contents into text that can be compared.
constexpr VARIANT_BOOL kTrue = VARIANT_TRUE;

// One process as the table gives it: the id goes in column 1 and the name in column 2.
struct Row {
    LONG id;
    std::u16string name;
};

// Scripts the process table.
void ScriptProcesses(const std::vector<Row>& rows) {
    // The script is stored under -1 but answers a request made with id 0, as the recorded calls
    // show.
    Fake().Table(DetailsProcesses, -1, 2, static_cast<LONG>(rows.size()));
    Fake().Column(1, u"Process ID", 0.3);
    Fake().Column(2, u"Process Name", 0.7);
    for (LONG r = 1; r <= static_cast<LONG>(rows.size()); ++r) {
        // Table rows are counted from 1 and the vector from 0.
        Fake().Cell(r, 1, rows[r - 1].id);
        Fake().Cell(r, 2, rows[r - 1].name);
    }
}

// Scripts a table of one column of texts "row r" and a second of numbers, with width
// fractions 0.3 and 0.7.
void ScriptDetails(DetailType type, LONG processId, LONG rows) {
    Fake().Table(type, processId, 2, rows);
    Fake().Column(1, u"Item", 0.3);
    Fake().Column(2, u"Details", 0.7);
    for (LONG r = 1; r <= rows; ++r) {
        std::u16string text = u"row ";
        // Digits have the same codes in char and char16_t, so each can be widened by itself. Row
        // 23 becomes "row 23" with 230 beside it.
        for (char c : std::to_string(r))
            text += static_cast<char16_t>(c);
        Fake().Cell(r, 1, text);
        Fake().Cell(r, 2, r * 10);
    }
}

// The keys under each top-level node, in order: "Proc1[] Proc2[Proc2_Modules Proc2_Memory]".
QString TreeShape(const forms::TreeView& tree) {
    QStringList parts;
    QTreeWidget* w = tree.TreeWidget();
    // Walks the widget's own items and maps each back to its node, so the result is the tree as
    // displayed and not merely the node collection.
    for (int i = 0; i < w->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = w->topLevelItem(i);
        QStringList children;
        for (int c = 0; c < item->childCount(); ++c)
            children << tree.Nodes().FromItem(item->child(c))->Key();
        parts << tree.Nodes().FromItem(item)->Key() + "[" + children.join(' ') + "]";
    }
    return parts.join(' ');
}

// A real click of the mouse on a node (its parent expanded first, so that it shows).
void Click(frmTestPSAPI& form, forms::Node& node) {
    if (forms::Node* parent = node.Parent())
        parent->SetExpanded(true);
    QTreeWidget* w = form.tvwProcesses.TreeWidget();
    // The node must be scrolled into view, or the centre of its rectangle could lie outside the
    // viewport and the click would miss it.
    w->scrollToItem(node.Item());
    QRect rect = w->visualItemRect(node.Item());
    // An item that isn't shown has an empty rectangle. The assertion leaves only this helper; the
    // calling test is marked as failed but runs on.
    ASSERT_FALSE(rect.isEmpty());
    // The click goes to the viewport because visualItemRect is given in the viewport's
    // coordinates.
    QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// One string per row with the columns joined by "|", such as "row 1|10". With a single column the
// inner loop doesn't run and the row is just its text.
QStringList ListRows(const forms::ListView& list) {
    QStringList rows;
    for (int r = 1; r <= list.ListItems().Count(); ++r) {
        QStringList cells{list.ListItems().Item(r).Text()};
        for (int k = 1; k < list.ColumnHeaders().Count(); ++k)
            cells << list.ListItems().Item(r).SubItems(k);
        rows << cells.join('|');
    }
    return rows;
}

class TreeTest : public viewer_testing::ViewerTest {};

TEST_F(TreeTest, EveryRowBecomesAProcessNodeAndReadableOnesGetTwoChildren) {
    // Id 0 gets no children whatever the name, nor does the name "Unknown" in any mix of cases.
    // The repeated "x" shows that keys come from the row number and not from the name, and twelve
    // rows take the keys into two digits.
    ScriptProcesses({{0, u"[System Process]"},
                     {4, u"Unknown"},
                     {5, u"uNkNoWn"},
                     {135, u"notepad.exe"},
                     {7, u"a:b"},
                     {8, u"x"},
                     {9, u"x"},
                     {10, u"x"},
                     {11, u"x"},
                     {12, u"x"},
                     {0, u"init"},
                     {1200, u"worker"}});
    frmTestPSAPI& form = ShowMainForm();
    auto& nodes = form.tvwProcesses.Nodes();
    EXPECT_EQ(TreeShape(form.tvwProcesses),
              "Proc1[] Proc2[] Proc3[] Proc4[Proc4_Modules Proc4_Memory] "
              "Proc5[Proc5_Modules Proc5_Memory] Proc6[Proc6_Modules Proc6_Memory] "
              "Proc7[Proc7_Modules Proc7_Memory] Proc8[Proc8_Modules Proc8_Memory] "
              "Proc9[Proc9_Modules Proc9_Memory] Proc10[Proc10_Modules Proc10_Memory] Proc11[] "
              "Proc12[Proc12_Modules Proc12_Memory]");
    EXPECT_EQ(nodes.Item("Proc1").Text(), "[System Process] (ID:0)");
    EXPECT_EQ(nodes.Item("Proc4").Text(), "notepad.exe (ID:135)");
    EXPECT_EQ(nodes.Item("Proc12_Modules").Text(), "Process Modules");
    EXPECT_EQ(nodes.Item("Proc12_Memory").Text(), "Process Memory");
    // This path is what a click on a child has to work with: the process id stands in the parent's
    // part, before the separator.
    EXPECT_EQ(nodes.Item("Proc4_Memory").FullPath(), "notepad.exe (ID:135)\\Process Memory");

    // The count beside "Processes:", the first process selected and its details shown.
    EXPECT_EQ(form.lblCaption(2).Caption(), "12");
    EXPECT_EQ(form.Rows(), 12);
    EXPECT_EQ(form.tvwProcesses.SelectedItem(), &nodes(1));
    // Loading makes two requests. Both carry 0 here, the second because the first row's process
    // happens to have id 0.
    EXPECT_EQ(Fake().Calls(),
              (std::vector<FakeCall>{{0, DetailsProcesses, kTrue}, {0, DetailsProcessEx, kTrue}}));
    EXPECT_EQ(form.lblCaption(1).Caption(), "Details:");
    EXPECT_FALSE(form.HoldsProcessGrid());  // the click that ended the load let it go
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TreeTest, EachClickAsksForItsNodesTable) {
    ScriptProcesses(
        {{1, u"init"}, {135, u"notepad.exe"}, {7, u"name:with:colons"}, {9, u"x (ID:3) (ID:4)"}});
    frmTestPSAPI& form = ShowMainForm();
    auto& nodes = form.tvwProcesses.Nodes();
    // The load has made its requests by now; this count lets them be cut off below, leaving only
    // those of the clicks.
    const auto before = Fake().Calls().size();
    // No details tables are scripted here. The fake still answers such requests with something the
    // viewer can show, so no message appears.
    Click(form, nodes.Item("Proc2"));
    Click(form, nodes.Item("Proc2_Memory"));
    Click(form, nodes.Item("Proc2_Modules"));
    Click(form, nodes.Item("Proc2_Modules"));  // again: a new request
    // Names that hold a colon, or the id marker itself, still open their own process.
    Click(form, nodes.Item("Proc3"));
    Click(form, nodes.Item("Proc3_Memory"));
    Click(form, nodes.Item("Proc4"));
    Click(form, nodes.Item("Proc4_Modules"));
    auto calls = Fake().Calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
    // One request for each of the eight clicks, in their order. The last node reads "x (ID:3)
    // (ID:4) (ID:9)" and must ask for 9.
    EXPECT_EQ(calls, (std::vector<FakeCall>{{135, DetailsProcessEx, kTrue},
                                            {135, DetailMemory, kTrue},
                                            {135, DetailModules, kTrue},
                                            {135, DetailModules, kTrue},
                                            {7, DetailsProcessEx, kTrue},
                                            {7, DetailMemory, kTrue},
                                            {9, DetailsProcessEx, kTrue},
                                            {9, DetailModules, kTrue}}));
    EXPECT_TRUE(Messages().empty());
}

// The selection moved by the keyboard raises the node click too, as the platform's tree does:
// each move asks for the table of the node reached.
TEST_F(TreeTest, MovingTheSelectionByKeyboardAsksForTheNodesTable) {
    ScriptProcesses({{1, u"init"}, {135, u"notepad.exe"}, {7, u"sh"}});
    frmTestPSAPI& form = ShowMainForm();
    QTreeWidget* w = form.tvwProcesses.TreeWidget();
    const auto before = Fake().Calls().size();
    // Five keys make four requests. Down reaches Proc2, the first Right only expands it, the
    // second enters its modules, Down goes on to its memory, and S jumps to "sh" by its first
    // letter.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_S})
        QTest::keyClick(w, key);
    auto calls = Fake().Calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
    EXPECT_EQ(calls, (std::vector<FakeCall>{{135, DetailsProcessEx, kTrue},
                                            {135, DetailModules, kTrue},
                                            {135, DetailMemory, kTrue},
                                            {7, DetailsProcessEx, kTrue}}));
    EXPECT_EQ(form.tvwProcesses.SelectedItem(), &form.tvwProcesses.Nodes().Item("Proc3"));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TreeTest, TheDetailsListShowsTheTableWithItsHeadingAndHeaderWidths) {
    ScriptProcesses({{135, u"notepad.exe"}});
    // The tables are kept apart by type and process, so both can be scripted in advance; the load
    // takes the first and the click on the modules takes the second.
    ScriptDetails(DetailsProcessEx, 135, 9);
    ScriptDetails(DetailModules, 135, 23);
    frmTestPSAPI& form = ShowMainForm();
    // The first fill ran during the load, on the list's design width of 5535.
    auto& headers = form.lstvwDetails.ColumnHeaders();
    ASSERT_EQ(headers.Count(), 2);
    EXPECT_EQ(headers.Item(1).Text(), "Item");
    // The fractions apply to the list's width: 5535 * 0.3 = 1660.5 and 5535 * 0.7 = 3874.5.
    EXPECT_FLOAT_EQ(headers.Item(1).Width(), 1660.5f);
    EXPECT_FLOAT_EQ(headers.Item(2).Width(), 3874.5f);
    EXPECT_EQ(form.lstvwDetails.ListItems().Count(), 9);
    EXPECT_EQ(ListRows(form.lstvwDetails).front(), "row 1|10");
    EXPECT_EQ(form.lblCaption(1).Caption(), "Details:");

    Click(form, form.tvwProcesses.Nodes().Item("Proc1_Modules"));
    // Only a modules table puts its row count in the heading; the process details above had none.
    EXPECT_EQ(form.lblCaption(1).Caption(), "Details (23 modules):");
    EXPECT_EQ(form.lstvwDetails.ListItems().Count(), 23);
    EXPECT_EQ(ListRows(form.lstvwDetails).back(), "row 23|230");
    // Now at the laid-out width of 5364; a wider window later leaves them as they are.
    EXPECT_FLOAT_EQ(headers.Item(1).Width(), 5364 * 0.3f);
    form.SetClientSize(12000, 6000);
    EXPECT_FLOAT_EQ(headers.Item(1).Width(), 5364 * 0.3f);
    EXPECT_FLOAT_EQ(form.lblCaption(1).Left(), form.lstvwDetails.Left());  // moved with the list
}

TEST_F(TreeTest, AOneColumnTableGivesRowsWithoutSubItems) {
    ScriptProcesses({{135, u"notepad.exe"}});
    // Two rows of one column: there is no second column to read, and the viewer must not ask for
    // one.
    Fake().Table(DetailsProcessEx, 135, 1, 2);
    Fake().Column(1, u"Only", 0.5);
    Fake().Cell(1, 1, u"a");
    // A number in the first column has to be turned into the row's text.
    Fake().Cell(2, 1, 42);
    frmTestPSAPI& form = ShowMainForm();
    EXPECT_EQ(form.lstvwDetails.ColumnHeaders().Count(), 1);
    EXPECT_EQ(ListRows(form.lstvwDetails), (QStringList{"a", "42"}));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TreeTest, ATableWithoutRowsOrColumnsIsReported) {
    ScriptProcesses({{135, u"notepad.exe"}});
    Fake().Table(DetailMemory, 135, 0, 0);  // never sized
    frmTestPSAPI& form = ShowMainForm();
    Click(form, form.tvwProcesses.Nodes().Item("Proc1_Memory"));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt, "Error returning ObjectData");
    EXPECT_EQ(Messages()[0].style, forms::vbOKOnly);  // no icon
    EXPECT_EQ(Messages()[0].title, "Test Corvane OLE Tool");
    // The process details shown after the load are gone too, headers included, so an old table
    // can't pass for the answer.
    EXPECT_EQ(form.lstvwDetails.ColumnHeaders().Count(), 0);
    EXPECT_EQ(form.lstvwDetails.ListItems().Count(), 0);
    EXPECT_EQ(form.lblCaption(1).Caption(), "Details:");
}

TEST_F(TreeTest, ANodeOfNoKnownKindIsAWarningAndNoRequest) {
    ScriptProcesses({{135, u"notepad.exe"}});
    frmTestPSAPI& form = ShowMainForm();
    // The text is neither "Process Modules" nor "Process Memory", so nothing tells the click which
    // table to ask for.
    auto& stray = form.tvwProcesses.Nodes().Add("Proc1", forms::tvwChild, "odd", "Threads");
    const auto calls = Fake().Calls().size();
    Click(form, stray);
    // The node is refused before the library is called.
    EXPECT_EQ(Fake().Calls().size(), calls);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt, "Incorrect data, please check the LoadProcesses sub");
    EXPECT_EQ(Messages()[0].style, forms::vbExclamation | forms::vbOKOnly);
    EXPECT_EQ(Messages()[0].title, "Test Corvane OLE Tool");
    EXPECT_EQ(form.lstvwDetails.ListItems().Count(), 0);
}

TEST_F(TreeTest, AFailingRequestIsShownAndTheViewerCarriesOn) {
    ScriptProcesses({{135, u"notepad.exe"}});
    // The failure is set for one type and one process, so loading the window still succeeds.
    Fake().Fail(DetailMemory, 135, static_cast<HRESULT>(0x8004082A),
                u"Corvane.OLEPerformance:FillMemory",
                u"Could not get the Process handle via the OpenProcess API call.");
    // Here the call itself succeeds but brings no table, which the viewer has to notice by itself.
    Fake().NoTable(DetailModules, 135);
    frmTestPSAPI& form = ShowMainForm();
    // Remembered so that the failed request can be shown to leave the held table in place.
    ObjectData* shown = form.Table();
    ASSERT_NE(shown, nullptr);

    Click(form, form.tvwProcesses.Nodes().Item("Proc1_Memory"));
    ASSERT_EQ(Messages().size(), 1u);
    // The code appears in hexadecimal and as a signed 32-bit number: 0x8004082A is 2147747882, and
    // less 4294967296 that is -2147219414.
    EXPECT_EQ(Messages()[0].prompt,
              "Error 0x8004082A (-2147219414)\nSource: Corvane.OLEPerformance:FillMemory\n"
              "Could not get the Process handle via the OpenProcess API call.");
    EXPECT_EQ(Messages()[0].title, "Test Corvane OLE Tool");
    EXPECT_EQ(Messages()[0].style, forms::vbCritical);
    EXPECT_EQ(form.lstvwDetails.ListItems().Count(), 0);  // cleared before the request
    EXPECT_EQ(form.Table(), shown);                       // the table held before stays

    // A result that holds no table: "Object required".
    Click(form, form.tvwProcesses.Nodes().Item("Proc1_Modules"));
    ASSERT_EQ(Messages().size(), 2u);
    // The source is now "Test" and not the library, because this error arises in the viewer; 424
    // is 0x1A8.
    EXPECT_EQ(Messages()[1].prompt, "Error 0x000001A8 (424)\nSource: Test\nObject required");

    // And the next click works as ever.
    Click(form, form.tvwProcesses.Nodes().Item("Proc1"));
    // Still the two earlier messages: the failures left nothing behind that disturbs a later
    // request.
    EXPECT_EQ(Messages().size(), 2u);
    EXPECT_GT(form.lstvwDetails.ListItems().Count(), 0);
}

TEST_F(TreeTest, AProcessTableWithoutRowsLeavesTheTreeEmpty) {
    // With no rows there is no first node to select, so the request for details that normally ends
    // a load must not be made.
    Fake().Table(DetailsProcesses, -1, 0, 0);
    frmTestPSAPI& form = ShowMainForm();
    EXPECT_EQ(form.tvwProcesses.Nodes().Count(), 0);
    EXPECT_EQ(form.lblCaption(2).Caption(), "0");
    EXPECT_EQ(form.tvwProcesses.SelectedItem(), nullptr);
    EXPECT_FALSE(form.HoldsProcessGrid());
    EXPECT_EQ(Fake().Calls(), (std::vector<FakeCall>{{0, DetailsProcesses, kTrue}}));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TreeTest, RefreshRebuildsEverythingFromANewProcessList) {
    ScriptProcesses({{135, u"notepad.exe"}, {136, u"other"}, {137, u"third"}});
    frmTestPSAPI& form = ShowMainForm();
    // Moves the selection and the list away from their state after loading, so that the refresh
    // has something to undo.
    Click(form, form.tvwProcesses.Nodes().Item("Proc2_Memory"));
    // Drops the recorded calls along with the old tables, so the list compared below starts at the
    // refresh.
    Fake().Reset();
    ScriptProcesses({{200, u"new"}, {201, u"newer"}});
    form.cmdRefresh.SetValue(true);
    EXPECT_EQ(form.lblCaption(2).Caption(), "2");
    // Two processes with two children each make 2 * 3 = 6 nodes. Any node left over from the first
    // list would raise the count.
    EXPECT_EQ(form.tvwProcesses.Nodes().Count(), 6);
    EXPECT_EQ(form.tvwProcesses.SelectedItem()->Text(), "new (ID:200)");
    // The same two requests as at loading, now with the id of the new first process.
    EXPECT_EQ(Fake().Calls(), (std::vector<FakeCall>{{0, DetailsProcesses, kTrue},
                                                     {200, DetailsProcessEx, kTrue}}));
    EXPECT_EQ(form.lblCaption(1).Caption(), "Details:");
    EXPECT_NE(form.lblCaption(2).Caption(), "xx");
}

}  // namespace
