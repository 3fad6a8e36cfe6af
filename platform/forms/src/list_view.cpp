/*
 * Presents a QTreeWidget as a flat list whose columns and rows count from 1. The header records
 * are the source for the columns: a change to them, or to the view, runs ApplyColumns, which sets
 * up the widget again from the records, so the headers outlast a change to another view. Rows
 * belong to the widget, and a ListItem only points at its row, so both sides are filled and
 * cleared together.
 */
#include "forms/list_view.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <cmath>

#include "forms/error.h"
#include "forms/twips.h"

namespace forms {

// ---- Column headers ------------------------------------------------------------------------

void ColumnHeaderCollection::Clear() {
    headers_.clear();
    list_.ApplyColumns();
}

ColumnHeader& ColumnHeaderCollection::Add(const QString& text, double width) {
    // This has to come first, since NaN would pass both comparisons below.
    if (!std::isfinite(width))
        Raise(kErrInvalidPropertyValue);
    // A header cannot be narrower than nothing: a negative width (a layout past its limits)
    // shows as a column of width 0 rather than failing.
    if (width < 0)
        width = 0;
    // The same limit as in CheckPosition: 16777215 passes, 16777216 overflows.
    if (width > 16777215.0)
        Raise(kErrOverflow);
    // Count() is read before the vector grows, so the first header gets index 1.
    headers_.push_back(
        std::make_unique<ColumnHeader>(text, static_cast<float>(width), Count() + 1));
    list_.ApplyColumns();
    // The records are held by pointer, so this reference stays valid when later headers make the
    // vector grow; Clear ends it.
    return *headers_.back();
}

ColumnHeader& ColumnHeaderCollection::Item(int index) const {
    if (index < 1 || index > Count())
        Raise(kErrIndexOutOfBounds);
    return *headers_[static_cast<std::size_t>(index - 1)];
}

// ---- Items ---------------------------------------------------------------------------------

ListItem::ListItem(ListView& list, QTreeWidgetItem* item, int index)
    : list_(list), item_(item), index_(index) {}

QString ListItem::Text() const {
    return item_->text(0);
}
void ListItem::SetText(const QString& text) {
    item_->setText(0, text);
}

void ListItem::CheckSubItem(int k) const {
    // Column 0 holds the item's own text, so sub-items run from 1 to Count() - 1: with three
    // headers, 1 and 2.
    if (k < 1 || k >= list_.ColumnHeaders().Count())
        Raise(kErrInvalidPropertyValue);
}

QString ListItem::SubItems(int k) const {
    CheckSubItem(k);
    return item_->text(k);
}

void ListItem::SetSubItems(int k, const QString& text) {
    CheckSubItem(k);
    item_->setText(k, text);
}

void ListItemCollection::Clear() {
    // This deletes the rows, after which the records' pointers are no longer valid, so the records
    // go next.
    list_.TreeWidget()->clear();
    items_.clear();
}

ListItem& ListItemCollection::Add(const QString& text) {
    auto item = std::make_unique<QTreeWidgetItem>(QStringList{text});
    list_.TreeWidget()->addTopLevelItem(item.get());
    // The widget has owned the row since addTopLevelItem; without release() the row would be
    // deleted when this function ends.
    items_.push_back(std::make_unique<ListItem>(list_, item.release(), Count() + 1));
    return *items_.back();
}

ListItem& ListItemCollection::Item(int index) const {
    if (index < 1 || index > Count())
        Raise(kErrIndexOutOfBounds);
    return *items_[static_cast<std::size_t>(index - 1)];
}

// ---- ListView ------------------------------------------------------------------------------

ListView::ListView(Form& parent)
    : Control(parent, std::make_unique<QTreeWidget>()), tree_(static_cast<QTreeWidget*>(Widget())) {
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionsMovable(false);
    // Without this, the style's minimum would widen the zero-width columns that Add allows.
    tree_->header()->setMinimumSectionSize(0);
    ApplyColumns();
}

ListView::~ListView() {
    // Keeps the widget from sending signals while the list is being taken apart.
    tree_->blockSignals(true);
}

void ListView::SetView(int view) {
    if (view < lvwIcon || view > lvwReport)
        Raise(kErrInvalidPropertyValue);
    view_ = view;
    ApplyColumns();
}

float ListView::CellTextWidth(const QString& text) const {
    // Measured as the list's own cells measure their text, so that the width it gives keeps
    // the text from being cut.
    QStyleOptionViewItem option;
    option.initFrom(tree_);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    const int pixels =
        tree_->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), tree_).width();
    return static_cast<float>(pixels * TwipsPerPixelX());
}

void ListView::ApplyColumns() {
    const int count = headers_.Count();
    // Outside report view only the item texts show, in one column without headers.
    const bool report = view_ == lvwReport;
    tree_->setHeaderHidden(!report);
    tree_->setColumnCount(report ? count : 1);
    if (!report)
        return;
    QStringList labels;
    for (int c = 1; c <= count; ++c)
        labels << headers_.Item(c).Text();
    tree_->setHeaderLabels(labels);
    const double tx = TwipsPerPixelX();
    // Headers count from 1, the widget's columns from 0.
    for (int c = 1; c <= count; ++c)
        tree_->setColumnWidth(c - 1, TwipsToPixels(headers_.Item(c).Width(), tx));
}

}  // namespace forms
