#include "forms/tree_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeWidget>

#include <algorithm>

#include "forms/error.h"
#include "forms/events.h"
#include "forms/twips.h"

namespace forms {
namespace {
// The least indentation drawn, in pixels: room for the expand marks.
constexpr int kMinIndentPixels = 12;

// The tree widget, telling which node the keyboard moved the selection to: the arrow keys,
// paging, Home and End and type-ahead all run through its key handling. Moves made by the
// program or the mouse do not pass here.
class KeyboardTree : public QTreeWidget {
  public:
    std::function<void(QTreeWidgetItem*)> onKeyboardMove;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QTreeWidgetItem* before = currentItem();
        QTreeWidget::keyPressEvent(event);
        QTreeWidgetItem* after = currentItem();
        if (after && after != before && onKeyboardMove)
            onKeyboardMove(after);
    }
};
}  // namespace

// ---- Node ----------------------------------------------------------------------------------

Node::Node(TreeView& tree, QTreeWidgetItem* item, QString key, int index)
    : tree_(tree), item_(item), key_(std::move(key)), index_(index) {}

QString Node::Text() const {
    return item_->text(0);
}
void Node::SetText(const QString& text) {
    item_->setText(0, text);
}

Node* Node::Parent() const {
    return tree_.Nodes().FromItem(item_->parent());
}

QString Node::FullPath() const {
    QString path = Text();
    for (const QTreeWidgetItem* up = item_->parent(); up; up = up->parent())
        path = up->text(0) + tree_.PathSeparator() + path;
    return path;
}

bool Node::Expanded() const {
    return item_->isExpanded();
}
void Node::SetExpanded(bool expanded) {
    item_->setExpanded(expanded);
}

// ---- Nodes ---------------------------------------------------------------------------------

void NodeCollection::Clear() {
    // The widget's items go first: it owns them, and the Node records only point at them.
    tree_.TreeWidget()->clear();
    byItem_.clear();
    byKey_.clear();
    nodes_.clear();
}

Node& NodeCollection::Add(const QString& relative, int relationship, const QString& key,
                          const QString& text) {
    if (relationship < tvwFirst || relationship > tvwChild)
        Raise(kErrInvalidCall);
    if (!key.isEmpty() && byKey_.contains(key))
        Raise(kErrKeyNotUnique);
    QTreeWidget* widget = tree_.TreeWidget();
    auto item = std::make_unique<QTreeWidgetItem>(QStringList{text});

    if (relative.isEmpty()) {
        widget->addTopLevelItem(item.get());
    } else {
        const Node& rel = Item(relative);
        QTreeWidgetItem* relItem = rel.Item();
        QTreeWidgetItem* parent = relItem->parent();
        // The list of siblings that the new node joins, as index operations on it.
        auto count = [&] { return parent ? parent->childCount() : widget->topLevelItemCount(); };
        auto indexOf = [&](QTreeWidgetItem* i) {
            return parent ? parent->indexOfChild(i) : widget->indexOfTopLevelItem(i);
        };
        auto insert = [&](int at, QTreeWidgetItem* i) {
            if (parent)
                parent->insertChild(at, i);
            else
                widget->insertTopLevelItem(at, i);
        };
        switch (relationship) {
            case tvwChild:
                relItem->addChild(item.get());
                break;
            case tvwFirst:
                insert(0, item.get());
                break;
            case tvwLast:
                insert(count(), item.get());
                break;
            case tvwNext:
                insert(indexOf(relItem) + 1, item.get());
                break;
            case tvwPrevious:
                insert(indexOf(relItem), item.get());
                break;
        }
    }
    QTreeWidgetItem* raw = item.release();  // the widget owns it now
    nodes_.push_back(std::make_unique<Node>(tree_, raw, key, Count() + 1));
    Node* node = nodes_.back().get();
    byItem_.insert(raw, node);
    if (!key.isEmpty())
        byKey_.insert(key, node);
    return *node;
}

Node& NodeCollection::Item(int index) const {
    if (index < 1 || index > Count())
        Raise(kErrIndexOutOfBounds);
    return *nodes_[static_cast<std::size_t>(index - 1)];
}

Node& NodeCollection::Item(const QString& key) const {
    auto it = byKey_.find(key);
    if (it == byKey_.end())
        Raise(kErrElementNotFound);
    return **it;
}

Node* NodeCollection::FromItem(const QTreeWidgetItem* item) const {
    return item ? byItem_.value(item, nullptr) : nullptr;
}

// ---- TreeView ------------------------------------------------------------------------------

TreeView::TreeView(Form& parent)
    : Control(parent, std::make_unique<KeyboardTree>()),
      tree_(static_cast<QTreeWidget*>(Widget())) {
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->header()->setStretchLastSection(true);
    SetLineStyle(tvwTreeLines);
    SetIndentation(indentation_);
    // A click on a node, or the selection moved to it by the keyboard, as the platform's tree
    // raises it for both.
    auto raiseNodeClick = [this](QTreeWidgetItem* item) {
        Node* node = nodes_.FromItem(item);
        if (node && nodeClick_)
            RaiseEvent([&] { nodeClick_(*node); });
    };
    QObject::connect(tree_, &QTreeWidget::itemClicked, tree_,
                     [raiseNodeClick](QTreeWidgetItem* item, int) { raiseNodeClick(item); });
    static_cast<KeyboardTree*>(tree_)->onKeyboardMove = raiseNodeClick;
}

TreeView::~TreeView() {
    // The items go with the widget; the records must not outlive them.
    tree_->blockSignals(true);
}

Node* TreeView::SelectedItem() const {
    return nodes_.FromItem(tree_->currentItem());
}

void TreeView::SetSelectedItem(Node* node) {
    tree_->setCurrentItem(node ? node->Item() : nullptr);
}

void TreeView::SetLineStyle(int style) {
    if (style != tvwTreeLines && style != tvwRootLines)
        Raise(kErrInvalidPropertyValue);
    lineStyle_ = style;
    // Root lines: the top-level nodes get lines and expand marks too.
    tree_->setRootIsDecorated(style == tvwRootLines);
}

void TreeView::SetIndentation(float twips) {
    if (!(twips >= 0) || twips > 1e6f)
        Raise(kErrInvalidPropertyValue);
    indentation_ = twips;
    tree_->setIndentation(std::max(kMinIndentPixels, TwipsToPixels(twips, TwipsPerPixelX())));
}

void TreeView::Refresh() {
    tree_->viewport()->update();
}

}  // namespace forms
