// The tree view: nodes added relative to others, keys, indices, full paths, selection, the
// node click of the real mouse, and the errors of a bad request.
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "forms/forms.h"
#include "support/qt_test_support.h"

namespace {

// Each test builds its own form, and the constructor connects the click handler before any node
// exists. The recorded list therefore holds the key of every NodeClick since construction, in the
// order raised, with repeats kept.
class TreeForm : public forms::Form {
  public:
    TreeForm() : tree(*this) {
        SetClientSize(6000, 6000);
        tree.Move(90, 90, 5000, 5000);
        // The handler captures this, so the form has to stay at the address where it was built;
        // the tests keep it as a local and never move it.
        tree.OnNodeClick([this](forms::Node& n) { clicked.push_back(n.Key()); });
    }
    forms::TreeView tree;
    std::vector<QString> clicked;
};

// The keys in display order, children indented by "-".
QString Outline(const forms::TreeView& tree) {
    QStringList out;
    // A std::function rather than auto, because the lambda calls itself through the reference
    // capture. The prefix is passed by value, so a deeper level's extra dash does not leak into
    // its siblings.
    std::function<void(QTreeWidgetItem*, QString)> walk = [&](QTreeWidgetItem* item,
                                                              QString prefix) {
        // Goes from the widget's item back to the node, so the outline checks the real display
        // order and the item-to-node mapping together. A node without a key adds only its prefix.
        out << prefix + tree.Nodes().FromItem(item)->Key();
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), prefix + "-");
    };
    for (int i = 0; i < tree.TreeWidget()->topLevelItemCount(); ++i)
        walk(tree.TreeWidget()->topLevelItem(i), "");
    return out.join(' ');
}

// Compares both number and text of the error. Only RuntimeError is caught, so any other exception
// leaves the helper and fails the test. ADD_FAILURE does not stop the test, so the later checks
// still run.
void ExpectError(const std::function<void()>& f, int number, const QString& description) {
    try {
        f();
        ADD_FAILURE() << "no error, expected " << number;
    } catch (const forms::RuntimeError& e) {
        EXPECT_EQ(e.Number(), number);
        EXPECT_EQ(e.Description(), description);
    }
}

TEST(TreeView, RelationshipsPlaceNodesAndIndicesFollowTheOrderOfAdding) {
    TreeForm form;
    auto& nodes = form.tree.Nodes();
    nodes.Add("A", "a");
    nodes.Add("C", "c");
    nodes.Add("A", forms::tvwChild, "A1", "a1");
    nodes.Add("A", forms::tvwChild, "A2", "a2");
    // The relation is always to the named node: A0 goes directly before A1, B directly before C,
    // AB directly after A, First to the front of C's siblings and A3 to the end of A1's siblings.
    nodes.Add("A1", forms::tvwPrevious, "A0", "a0");
    nodes.Add("C", forms::tvwPrevious, "B", "b");
    nodes.Add("A", forms::tvwNext, "AB", "ab");
    nodes.Add("C", forms::tvwFirst, "First", "first");
    nodes.Add("A1", forms::tvwLast, "A3", "a3");
    nodes.Add("", "no key");
    // The trailing space belongs to the last node: it has no key, so the join adds an empty entry
    // after C.
    EXPECT_EQ(Outline(form.tree), "First A -A0 -A1 -A2 -A3 AB B C ");
    EXPECT_EQ(nodes.Count(), 10);
    EXPECT_EQ(nodes(1).Key(), "A");
    // A1 was the third node added, so it keeps index 3 although A0 now stands before it; B, added
    // sixth, has index 6 for the same reason.
    EXPECT_EQ(nodes(3).Text(), "a1");
    EXPECT_EQ(nodes(3).Index(), 3);
    EXPECT_EQ(nodes.Item("B").Index(), 6);
    EXPECT_EQ(nodes(3).Parent(), &nodes(1));
    EXPECT_EQ(nodes(1).Parent(), nullptr);
}

TEST(TreeView, FullPathJoinsTheTextsWithTheSeparator) {
    TreeForm form;
    auto& nodes = form.tree.Nodes();
    nodes.Add("Proc1", "notepad.exe (ID:135)");
    nodes.Add("Proc1", forms::tvwChild, "Proc1_Modules", "Process Modules");
    nodes.Add("Proc1_Modules", forms::tvwChild, "deep", "x");
    EXPECT_EQ(form.tree.PathSeparator(), "\\");
    EXPECT_EQ(nodes(2).FullPath(), "notepad.exe (ID:135)\\Process Modules");
    form.tree.SetPathSeparator("/");
    // All three nodes were added before the separator changed, so this shows that the path follows
    // the current separator and is not fixed when a node is added.
    EXPECT_EQ(nodes(3).FullPath(), "notepad.exe (ID:135)/Process Modules/x");
    EXPECT_EQ(nodes(1).FullPath(), "notepad.exe (ID:135)");
}

TEST(TreeView, BadRequestsAreRefusedWithTheirErrors) {
    TreeForm form;
    auto& nodes = form.tree.Nodes();
    nodes.Add("Proc1", "p");
    ExpectError([&] { nodes.Add("Proc1", "again"); }, 35602, "Key is not unique in collection");
    ExpectError([&] { nodes.Add("Nope", forms::tvwChild, "k", "t"); }, 35601, "Element not found");
    ExpectError([&] { nodes.Add("Proc1", 5, "k", "t"); }, 5, "Invalid procedure call or argument");
    // Indices start at 1, so with one node both 0 and 2 are out of bounds, while an unknown key
    // gives the different error 35601.
    ExpectError([&] { nodes.Item(0); }, 35600, "Index out of bounds");
    ExpectError([&] { nodes.Item(2); }, 35600, "Index out of bounds");
    ExpectError([&] { nodes.Item("missing"); }, 35601, "Element not found");
    ExpectError([&] { form.tree.SetLineStyle(2); }, 380, "Invalid property value");
    ExpectError([&] { form.tree.SetIndentation(-1); }, 380, "Invalid property value");
    EXPECT_EQ(nodes.Count(), 1);  // nothing half-added
}

TEST(TreeView, ClearStartsAgainFromIndexOne) {
    TreeForm form;
    auto& nodes = form.tree.Nodes();
    nodes.Add("Proc1", "p1");
    nodes.Add("Proc1", forms::tvwChild, "Proc1_Memory", "Process Memory");
    // Selects a node that Clear is about to remove, so that the null SelectedItem below proves the
    // selection was dropped with it.
    form.tree.SetSelectedItem(&nodes(2));
    nodes.Clear();
    EXPECT_EQ(nodes.Count(), 0);
    EXPECT_EQ(form.tree.SelectedItem(), nullptr);
    EXPECT_EQ(form.tree.TreeWidget()->topLevelItemCount(), 0);
    nodes.Add("Proc1", "again");  // the key is free again
    EXPECT_EQ(nodes(1).Text(), "again");
}

TEST(TreeView, AMouseClickRaisesNodeClickButSelectingFromTheProgramDoesNot) {
    TreeForm form;
    auto& nodes = form.tree.Nodes();
    nodes.Add("Proc1", "first (ID:1)");
    nodes.Add("Proc2", "second (ID:2)");
    form.Show();
    form.tree.SetSelectedItem(&nodes(2));
    EXPECT_EQ(form.tree.SelectedItem(), &nodes(2));
    EXPECT_TRUE(form.clicked.empty());

    QTreeWidget* widget = form.tree.TreeWidget();
    // visualItemRect answers in viewport coordinates, which is why the click goes to the viewport
    // and not to the tree widget itself.
    QRect rect = widget->visualItemRect(nodes(1).Item());
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    EXPECT_EQ(form.clicked, (std::vector<QString>{"Proc1"}));
    EXPECT_EQ(form.tree.SelectedItem(), &nodes(1));
}

// As the platform's tree does: every move of the selection by the keyboard raises NodeClick
// for the node reached; a key that moves nothing raises none.
TEST(TreeView, TheKeyboardMovingTheSelectionRaisesNodeClick) {
    TreeForm form;
    auto& nodes = form.tree.Nodes();
    nodes.Add("Proc1", "first (ID:1)");
    nodes.Add("Proc1", forms::tvwChild, "Mem1", "Process Memory");
    nodes.Add("Proc2", "second (ID:2)");
    nodes.Add("Proc3", "third (ID:3)");
    form.Show();
    form.tree.SetSelectedItem(&nodes(1));
    // Leaves only what the keys raise in the list, whatever came before.
    form.clicked.clear();
    // Down past the hidden child (its parent is collapsed), Down at the last node, Right that
    // only expands, and a second type-ahead "s" with no other match move nothing.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Home, Qt::Key_Right,
                        Qt::Key_Right, Qt::Key_Left, Qt::Key_End, Qt::Key_S, Qt::Key_S})
        QTest::keyClick(form.tree.TreeWidget(), key);
    // Ten keys give seven clicks: Down to Proc2, Down to Proc3, Down nothing, Home to Proc1, Right
    // expands, Right to Mem1, Left back to Proc1, End to Proc3, S to Proc2, S nothing.
    EXPECT_EQ(form.clicked,
              (std::vector<QString>{"Proc2", "Proc3", "Proc1", "Mem1", "Proc1", "Proc3", "Proc2"}));
    EXPECT_EQ(form.tree.SelectedItem(), &nodes.Item("Proc2"));
}

TEST(TreeView, LineStyleAndIndentation) {
    TreeForm form;
    form.tree.SetLineStyle(forms::tvwRootLines);
    EXPECT_TRUE(form.tree.TreeWidget()->rootIsDecorated());
    form.tree.SetLineStyle(forms::tvwTreeLines);
    EXPECT_FALSE(form.tree.TreeWidget()->rootIsDecorated());
    form.tree.SetIndentation(0);
    // The property reads back the 0 that was set, although the widget draws a larger indentation.
    EXPECT_FLOAT_EQ(form.tree.Indentation(), 0);
    EXPECT_EQ(form.tree.TreeWidget()->indentation(), 12);  // the least that is drawn
    form.tree.SetIndentation(600);
    // 600 units become 40 pixels, that is 15 units to a pixel.
    EXPECT_EQ(form.tree.TreeWidget()->indentation(), 40);
}

}  // namespace
