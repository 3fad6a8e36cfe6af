// The list view in report view: column headers in twips, items and their sub-items.
#include <QHeaderView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <limits>

#include "forms/forms.h"
#include "support/qt_test_support.h"

namespace {

// Checks the list view through two sides at once: the program's calls on headers, items and
// sub-items, and the Qt tree widget that has to mirror them. Each test builds its own ListForm, a
// form holding one list already in report view, so no state passes between tests. The form is
// never shown; the tests read the widget directly. Refused calls go through ExpectError, often
// followed by a check that the list kept its former state.
class ListForm : public forms::Form {
  public:
    ListForm() : list(*this) {
        SetClientSize(9180, 5775);
        list.Move(3450, 360, 5535, 4755);
        list.SetView(forms::lvwReport);
    }
    forms::ListView list;
};

// Passes only if f throws a RuntimeError with this number and description. A normal return is
// recorded as a failure without ending the test, and an exception of another type is not caught
// here.
void ExpectError(const std::function<void()>& f, int number, const QString& description) {
    try {
        f();
        ADD_FAILURE() << "no error, expected " << number;
    } catch (const forms::RuntimeError& e) {
        EXPECT_EQ(e.Number(), number);
        EXPECT_EQ(e.Description(), description);
    }
}

TEST(ListView, HeaderWidthsAreTwipsAsAskedAndANegativeWidthIsZero) {
    ListForm form;
    auto& headers = form.list.ColumnHeaders();
    headers.Add("Item", 5535 * 0.3);
    headers.Add("Details", 5535 * 0.7);
    headers.Add("Past the end", -120.5);
    ASSERT_EQ(headers.Count(), 3);
    // Item counts from 1 while the Qt columns below count from 0, so header 1 is widget column 0.
    EXPECT_FLOAT_EQ(headers.Item(1).Width(), 1660.5f);
    EXPECT_FLOAT_EQ(headers.Item(2).Width(), 3874.5f);
    EXPECT_FLOAT_EQ(headers.Item(3).Width(), 0);
    EXPECT_EQ(headers.Item(2).Text(), "Details");
    QTreeWidget* widget = form.list.TreeWidget();
    EXPECT_EQ(widget->columnCount(), 3);
    EXPECT_EQ(widget->columnWidth(0), 111);  // 1660.5 / 15, to the nearest pixel
    // 3874.5 / 15 is 258.3, which rounds down, where the first column's 110.7 rounds up.
    EXPECT_EQ(widget->columnWidth(1), 258);
    EXPECT_EQ(widget->columnWidth(2), 0);
    EXPECT_EQ(widget->headerItem()->text(1), "Details");
    EXPECT_FALSE(widget->isHeaderHidden());

    ExpectError([&] { headers.Add("x", std::numeric_limits<double>::quiet_NaN()); }, 380,
                "Invalid property value");
    ExpectError([&] { headers.Item(4); }, 35600, "Index out of bounds");
    // The refused NaN width must not leave a half-added header behind.
    EXPECT_EQ(headers.Count(), 3);
}

TEST(ListView, ItemsFillTheFirstColumnAndSubItemsTheOthers) {
    ListForm form;
    form.list.ColumnHeaders().Add("Load Address", 1022.7);
    form.list.ColumnHeaders().Add("Driver Name", 1168.8);
    form.list.ColumnHeaders().Add("Driver Path", 3871.65);
    auto& items = form.list.ListItems();
    // This reference is used again after the second Add, so it has to stay valid while the list
    // grows.
    auto& first = items.Add("0xFFFFFFFF81000000");
    first.SetSubItems(1, "vmlinux");
    first.SetSubItems(2, "/boot/vmlinuz");
    items.Add("0x0000000000000000").SetSubItems(1, "ext4");
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items.Item(1).Text(), "0xFFFFFFFF81000000");
    EXPECT_EQ(items.Item(1).SubItems(2), "/boot/vmlinuz");
    // A sub-item that was never set reads as empty; only an index outside the columns is an error.
    EXPECT_EQ(items.Item(2).SubItems(2), "");
    QTreeWidgetItem* row = form.list.TreeWidget()->topLevelItem(0);
    EXPECT_EQ(row->text(0), "0xFFFFFFFF81000000");
    EXPECT_EQ(row->text(1), "vmlinux");
    EXPECT_EQ(row->text(2), "/boot/vmlinuz");

    // Sub-items exist for the columns after the first only.
    ExpectError([&] { first.SetSubItems(3, "x"); }, 380, "Invalid property value");
    // Index 0 would be the item's own text, which Text() gives; with three columns the valid
    // indexes are 1 and 2.
    ExpectError([&] { first.SetSubItems(0, "x"); }, 380, "Invalid property value");
    ExpectError([&] { (void)first.SubItems(3); }, 380, "Invalid property value");
    ExpectError([&] { items.Item(3); }, 35600, "Index out of bounds");
}

TEST(ListView, ClearingHeadersAndItemsEmptiesTheList) {
    ListForm form;
    form.list.ColumnHeaders().Add("Item", 100);
    form.list.ListItems().Add("a");
    // The headers go first, while an item still exists, so clearing must cope with rows that have
    // no column left.
    form.list.ColumnHeaders().Clear();
    form.list.ListItems().Clear();
    EXPECT_EQ(form.list.ColumnHeaders().Count(), 0);
    EXPECT_EQ(form.list.ListItems().Count(), 0);
    EXPECT_EQ(form.list.TreeWidget()->topLevelItemCount(), 0);
    EXPECT_EQ(form.list.TreeWidget()->columnCount(), 0);
    // With one column left, an item has no sub-item.
    form.list.ColumnHeaders().Add("Only", 500);
    auto& item = form.list.ListItems().Add("alone");
    ExpectError([&] { item.SetSubItems(1, "x"); }, 380, "Invalid property value");
    // Numbering starts again at 1 after Clear.
    EXPECT_EQ(form.list.ListItems().Item(1).Index(), 1);
}

TEST(ListView, OnlyTheReportViewShowsHeaders) {
    ListForm form;
    form.list.ColumnHeaders().Add("Item", 100);
    form.list.SetView(forms::lvwList);
    EXPECT_TRUE(form.list.TreeWidget()->isHeaderHidden());
    form.list.SetView(forms::lvwReport);
    EXPECT_FALSE(form.list.TreeWidget()->isHeaderHidden());
    ExpectError([&] { form.list.SetView(4); }, 380, "Invalid property value");
    // The refused value leaves the view as it was.
    EXPECT_EQ(form.list.View(), forms::lvwReport);
}

}  // namespace
