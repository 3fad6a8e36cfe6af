// The common controls' tree view: nodes with a key and a text, added relative to other nodes,
// numbered from 1 in the order they were added. A node's full path is the text of each of its
// ancestors and its own, joined by the tree's path separator.
#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "forms/control.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace forms {

enum TreeRelationship : int {
    tvwFirst = 0,
    tvwLast = 1,
    tvwNext = 2,
    tvwPrevious = 3,
    tvwChild = 4
};
enum TreeLineStyle : int { tvwTreeLines = 0, tvwRootLines = 1 };

class TreeView;

class Node {
  public:
    Node(TreeView& tree, QTreeWidgetItem* item, QString key, int index);
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    QString Text() const;
    void SetText(const QString& text);
    const QString& Key() const { return key_; }
    int Index() const { return index_; }
    QString FullPath() const;
    Node* Parent() const;
    bool Expanded() const;
    void SetExpanded(bool expanded);

    QTreeWidgetItem* Item() const { return item_; }

  private:
    TreeView& tree_;
    QTreeWidgetItem* item_;  // owned by the tree widget
    QString key_;
    int index_;
};

class NodeCollection {
  public:
    explicit NodeCollection(TreeView& tree) : tree_(tree) {}

    void Clear();
    // Adds a node with key and text (an empty key: no key). Without a relative the node goes
    // to the end of the top level; otherwise relationship places it relative to the node with
    // that key: tvwChild as its last child, tvwLast or tvwFirst as the last or first of its
    // siblings, tvwNext or tvwPrevious right after or before it. A key already in use is
    // refused with error 35602, a relative that does not exist with 35601, another
    // relationship with 5.
    Node& Add(const QString& relative, int relationship, const QString& key, const QString& text);
    Node& Add(const QString& key, const QString& text) {
        return Add(QString(), tvwLast, key, text);
    }

    int Count() const { return static_cast<int>(nodes_.size()); }
    // Index from 1; error 35600 outside 1 to Count().
    Node& Item(int index) const;
    Node& operator()(int index) const { return Item(index); }
    // Error 35601 for a key that no node has.
    Node& Item(const QString& key) const;

    Node* FromItem(const QTreeWidgetItem* item) const;

  private:
    TreeView& tree_;
    std::vector<std::unique_ptr<Node>> nodes_;
    QHash<QString, Node*> byKey_;
    QHash<const QTreeWidgetItem*, Node*> byItem_;
};

class TreeView : public Control {
  public:
    explicit TreeView(Form& parent);
    ~TreeView() override;

    NodeCollection& Nodes() { return nodes_; }
    const NodeCollection& Nodes() const { return nodes_; }

    // The selected node, or nullptr; selecting from the program raises no NodeClick.
    Node* SelectedItem() const;
    void SetSelectedItem(Node* node);

    int LineStyle() const { return lineStyle_; }
    void SetLineStyle(int style);
    // Indentation of child nodes in twips; the tree draws at least a small minimum, so that
    // the expand marks stay visible.
    float Indentation() const { return indentation_; }
    void SetIndentation(float twips);
    const QString& PathSeparator() const { return pathSeparator_; }
    void SetPathSeparator(const QString& separator) { pathSeparator_ = separator; }

    void Refresh();

    // A mouse click on a node, or the selection moved to a node by the keyboard (arrow keys,
    // paging, Home, End, type-ahead).
    void OnNodeClick(std::function<void(Node&)> handler) { nodeClick_ = std::move(handler); }

    QTreeWidget* TreeWidget() const { return tree_; }

  private:
    QTreeWidget* tree_;
    NodeCollection nodes_{*this};
    int lineStyle_ = tvwTreeLines;
    float indentation_ = 0;
    QString pathSeparator_ = QStringLiteral("\\");
    std::function<void(Node&)> nodeClick_;
};

}  // namespace forms
