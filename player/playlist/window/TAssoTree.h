// The association page's check tree over the type list: a group node per
// kind with its types below, ticks per MIME type (every node of a type
// follows the one the user ticks), read back into the list node for node.
#pragma once

#include <QObject>

class QTreeWidget;
class QTreeWidgetItem;
class TFileAssociations;

class TAssoTree final : public QObject {
public:
  // Lives as long as tree (its parent); types must outlive it.
  TAssoTree(QTreeWidget *tree, TFileAssociations &types);

  // The tree from the list: its groups, types, ticks and icons.
  void Fill();
  // The tree's ticks into the list.
  void ReadTicks();
  void TickAll(bool ticked);

private:
  void ItemChanged(QTreeWidgetItem *item);

  QTreeWidget *m_tree;
  TFileAssociations &m_types;
  bool m_syncing = false;
};
