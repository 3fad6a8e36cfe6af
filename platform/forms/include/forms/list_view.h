// The common controls' list view. In report view (View 3) it shows one column per column
// header, under the headers; an item's text fills the first column and its sub-item k
// column k + 1. Header widths are in twips.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "forms/control.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace forms {

enum ListViewView : int { lvwIcon = 0, lvwSmallIcon = 1, lvwList = 2, lvwReport = 3 };

class ListView;

class ColumnHeader {
  public:
    ColumnHeader(QString text, float width, int index)
        : text_(std::move(text)), width_(width), index_(index) {}
    const QString& Text() const { return text_; }
    float Width() const { return width_; }
    int Index() const { return index_; }

  private:
    QString text_;
    float width_;
    int index_;
};

class ColumnHeaderCollection {
  public:
    explicit ColumnHeaderCollection(ListView& list) : list_(list) {}
    void Clear();
    // Adds a header at the end. A negative width is taken as 0; a width that is not a finite
    // number is refused with error 380.
    ColumnHeader& Add(const QString& text, double width);
    int Count() const { return static_cast<int>(headers_.size()); }
    // Index from 1; error 35600 outside 1 to Count().
    ColumnHeader& Item(int index) const;

  private:
    ListView& list_;
    std::vector<std::unique_ptr<ColumnHeader>> headers_;
};

class ListItem {
  public:
    ListItem(ListView& list, QTreeWidgetItem* item, int index);
    ListItem(const ListItem&) = delete;
    ListItem& operator=(const ListItem&) = delete;

    QString Text() const;
    void SetText(const QString& text);
    // Sub-item k, from 1 to the header count - 1; other numbers are refused with error 380.
    QString SubItems(int k) const;
    void SetSubItems(int k, const QString& text);
    int Index() const { return index_; }

  private:
    void CheckSubItem(int k) const;

    ListView& list_;
    QTreeWidgetItem* item_;  // owned by the tree widget
    int index_;
};

class ListItemCollection {
  public:
    explicit ListItemCollection(ListView& list) : list_(list) {}
    void Clear();
    ListItem& Add(const QString& text);
    int Count() const { return static_cast<int>(items_.size()); }
    ListItem& Item(int index) const;

  private:
    ListView& list_;
    std::vector<std::unique_ptr<ListItem>> items_;
};

class ListView : public Control {
  public:
    explicit ListView(Form& parent);
    ~ListView() override;

    int View() const { return view_; }
    // One of the four views; another value is refused with error 380.
    void SetView(int view);

    ColumnHeaderCollection& ColumnHeaders() { return headers_; }
    const ColumnHeaderCollection& ColumnHeaders() const { return headers_; }
    ListItemCollection& ListItems() { return items_; }
    const ListItemCollection& ListItems() const { return items_; }

    // The width, in twips, that a column needs to show text whole in one of its cells: the
    // text in the list's font and the margins that the list draws beside it.
    float CellTextWidth(const QString& text) const;

    QTreeWidget* TreeWidget() const { return tree_; }

  private:
    friend class ColumnHeaderCollection;
    friend class ListItemCollection;
    void ApplyColumns();

    QTreeWidget* tree_;
    int view_ = lvwIcon;
    ColumnHeaderCollection headers_{*this};
    ListItemCollection items_{*this};
};

}  // namespace forms
