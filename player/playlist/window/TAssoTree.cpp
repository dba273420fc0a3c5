#include "TAssoTree.h"

#include <QTreeWidget>

#include "TFileAssociations.h"

TAssoTree::TAssoTree(QTreeWidget *tree, TFileAssociations &types)
    : QObject(tree), m_tree(tree), m_types(types) {
  connect(tree, &QTreeWidget::itemChanged, this, &TAssoTree::ItemChanged);
}

void TAssoTree::Fill() {
  m_syncing = true;
  m_tree->clear();
  // Items are made apart from the tree and joined at once: a tick set on an
  // attached item makes its group look at all its children, and every
  // insertion tells the view, which together grows faster than the types.
  QList<QTreeWidgetItem *> groups;
  groups.reserve(m_types.Groups().size());
  for (const TAssoGroup &g : m_types.Groups()) {
    auto *group = new QTreeWidgetItem(QStringList{g.Caption});
    group->setFlags(group->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    group->setCheckState(0, Qt::Unchecked);
    QList<QTreeWidgetItem *> children;
    children.reserve(g.Types.size());
    for (const TAssoType &t : g.Types) {
      auto *item = new QTreeWidgetItem(QStringList{t.Text()});
      item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
      item->setData(0, Qt::UserRole, t.MimeType);
      item->setCheckState(0, t.Ticked ? Qt::Checked : Qt::Unchecked);
      const QString icon = m_types.IconPathOfType(t.Ext);
      if (!icon.isEmpty())
        item->setIcon(0, QIcon(icon));
      children.append(item);
    }
    group->addChildren(children);
    if (!g.Types.isEmpty())
      group->setIcon(0, group->child(0)->icon(0));
    groups.append(group);
  }
  m_tree->addTopLevelItems(groups);
  m_tree->expandAll();
  m_syncing = false;
}

void TAssoTree::ReadTicks() {
  for (int g = 0; g < m_tree->topLevelItemCount() && g < m_types.Groups().size(); ++g) {
    QTreeWidgetItem *group = m_tree->topLevelItem(g);
    QList<TAssoType> &types = m_types.Groups()[g].Types;
    for (int i = 0; i < group->childCount() && i < types.size(); ++i)
      types[i].Ticked = group->child(i)->checkState(0) == Qt::Checked;
  }
}

void TAssoTree::TickAll(bool ticked) {
  for (int g = 0; g < m_tree->topLevelItemCount(); ++g)
    m_tree->topLevelItem(g)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
}

void TAssoTree::ItemChanged(QTreeWidgetItem *item) {
  if (m_syncing || !item->parent())
    return;
  // Ticks belong to MIME types: every node of the same type follows.
  const QString type = item->data(0, Qt::UserRole).toString();
  if (type.isEmpty())
    return;
  m_syncing = true;
  const Qt::CheckState state = item->checkState(0);
  for (int g = 0; g < m_tree->topLevelItemCount(); ++g) {
    QTreeWidgetItem *group = m_tree->topLevelItem(g);
    for (int i = 0; i < group->childCount(); ++i) {
      QTreeWidgetItem *other = group->child(i);
      if (other != item && other->data(0, Qt::UserRole).toString() == type)
        other->setCheckState(0, state);
    }
  }
  m_syncing = false;
}
