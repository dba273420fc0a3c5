// The folder tree of the rename window: one top row for the drive (a mount
// point), its folders below, read synchronously and lazily with the raw
// listing, so any folder can be found, expanded and selected at once and
// names that are not UTF-8 keep their bytes (shown in their readable form).
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <memory>
#include <vector>

class TFolderTreeModel final : public QAbstractItemModel {
  Q_OBJECT

public:
  explicit TFolderTreeModel(QObject *parent = nullptr);
  ~TFolderTreeModel() override;

  // The drive whose folders the tree shows; path ends in "/".
  void SetDrive(const QString &drive);
  QString Drive() const;
  // The row of folder (ending in "/" or not) below the drive, its parents
  // listed on the way; invalid when it is not below the drive or missing.
  QModelIndex IndexOf(const QString &folder);
  // The folder of a row, ending in "/".
  QString PathOf(const QModelIndex &index) const;

  QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
  QModelIndex parent(const QModelIndex &child) const override;
  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  bool hasChildren(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

private:
  struct TNode;
  TNode *NodeOf(const QModelIndex &index) const;
  QModelIndex IndexOfNode(TNode *node) const;
  void List(TNode *node) const;

  std::unique_ptr<TNode> m_root; // invisible; its one child is the drive
};
