/*
 * Feeds a tree of folders to Qt item views from heap nodes whose addresses travel inside the model
 * indexes. When a view calls index() or rowCount(), its index is turned into a node, the node is
 * listed from disk if that has not happened yet, and the answer comes from its children. IndexOf()
 * walks the same nodes by path and lists them on the way, so lookups and views share one cache.
 * SetDrive() throws that cache away, and with it every index handed out before.
 */
#include "TFolderTreeModel.h"

#include "PlatFs.h"
#include "PlatNames.h"

#include <algorithm>
#include <sys/stat.h>

// Children are held by unique_ptr, so a node's address, kept in indexes, stays put when the vector
// grows.
struct TFolderTreeModel::TNode {
  QString name; // lossless; the drive's is its whole path
  QString path; // ends in "/"
  TNode *parent = nullptr;
  // Place in parent->children; it stays right because children are appended or dropped all
  // together.
  int row = 0;
  bool listed = false;
  std::vector<std::unique_ptr<TNode>> children;

  TNode *Add(const QString &childName) {
    auto node = std::make_unique<TNode>();
    node->name = childName;
    node->path = path + childName + u'/';
    node->parent = this;
    node->row = int(children.size());
    children.push_back(std::move(node));
    return children.back().get();
  }
};

TFolderTreeModel::TFolderTreeModel(QObject *parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<TNode>()) {
  // The root stands for no folder, so List() must not read its empty path.
  m_root->listed = true;
}

// Defined here because destroying the nodes needs the complete TNode.
TFolderTreeModel::~TFolderTreeModel() = default;

void TFolderTreeModel::SetDrive(const QString &drive) {
  beginResetModel();
  m_root->children.clear();
  TNode *node = m_root->Add(drive);
  node->name = drive;
  // Add() built the path from the root's empty one, which makes "//" of "/"; here "/" stays "/"
  // and "/mnt" becomes "/mnt/".
  node->path = drive.endsWith(u'/') ? drive : drive + u'/';
  endResetModel();
}

QString TFolderTreeModel::Drive() const {
  return m_root->children.empty() ? QString() : m_root->children.front()->path;
}

// Folders only, hidden ones left out (as a file manager shows them), sorted by
// their bytes so the order never depends on the locale.
void TFolderTreeModel::List(TNode *node) const {
  if (node->listed)
    return;
  // Marked before the read, so a folder that cannot be read stays empty instead of being tried
  // again on each call.
  node->listed = true;
  std::vector<plat::DirEntry> entries;
  if (!plat::ReadFolder(node->path, entries))
    return;
  std::vector<QByteArray> names;
  for (plat::DirEntry &e : entries)
    if (e.isDir && !e.name.startsWith('.'))
      names.push_back(std::move(e.name));
  std::sort(names.begin(), names.end());
  node->children.reserve(names.size());
  for (const QByteArray &n : names)
    node->Add(plat::NameFromBytes(n));
}

TFolderTreeModel::TNode *TFolderTreeModel::NodeOf(const QModelIndex &index) const {
  return index.isValid() ? static_cast<TNode *>(index.internalPointer()) : m_root.get();
}

QModelIndex TFolderTreeModel::IndexOfNode(TNode *node) const {
  if (!node || node == m_root.get())
    return {};
  return createIndex(node->row, 0, node);
}

QModelIndex TFolderTreeModel::IndexOf(const QString &folder) {
  if (m_root->children.empty())
    return {};
  TNode *node = m_root->children.front().get();
  // With the slash on both sides, "/mnt/ab" does not pass as a folder below "/mnt/a/".
  const QString path = folder.endsWith(u'/') ? folder : folder + u'/';
  if (!path.startsWith(node->path))
    return {};
  // The drive itself leaves no parts, so the loop is skipped and its own row is returned.
  const QStringList parts = path.mid(node->path.size()).split(u'/', Qt::SkipEmptyParts);
  for (const QString &part : parts) {
    // Rows no view has asked for yet come in without signals.
    List(node);
    auto it = std::find_if(node->children.begin(), node->children.end(),
                           [&](const auto &c) { return c->name == part; });
    if (it == node->children.end()) {
      // A hidden folder (or one made since): add it, as the user named it.
      struct stat st;
      if (::stat(plat::NameToBytes(node->path + part).constData(), &st) != 0 ||
          !S_ISDIR(st.st_mode))
        return {};
      // Added at the end and not in sorted place, which keeps the row numbers of its siblings.
      beginInsertRows(IndexOfNode(node), int(node->children.size()), int(node->children.size()));
      node->Add(part);
      endInsertRows();
      // Adding may have moved the vector's storage, so the iterator is taken anew.
      it = node->children.end() - 1;
    }
    node = it->get();
  }
  return IndexOfNode(node);
}

QString TFolderTreeModel::PathOf(const QModelIndex &index) const {
  return index.isValid() ? NodeOf(index)->path : QString();
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex &parent) const {
  TNode *node = NodeOf(parent);
  List(node);
  if (column != 0 || row < 0 || row >= int(node->children.size()))
    return {};
  return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex TFolderTreeModel::parent(const QModelIndex &child) const {
  return child.isValid() ? IndexOfNode(NodeOf(child)->parent) : QModelIndex();
}

int TFolderTreeModel::rowCount(const QModelIndex &parent) const {
  if (parent.column() > 0)
    return 0;
  TNode *node = NodeOf(parent);
  List(node);
  return int(node->children.size());
}

int TFolderTreeModel::columnCount(const QModelIndex &) const {
  return 1;
}

bool TFolderTreeModel::hasChildren(const QModelIndex &parent) const {
  const TNode *node = NodeOf(parent);
  // Unread folders show an expander; reading every folder to know would
  // cost a listing per visible row.
  return !node->listed || !node->children.empty();
}

QVariant TFolderTreeModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid())
    return {};
  const TNode *node = NodeOf(index);
  switch (role) {
  case Qt::DisplayRole:
  case Qt::AccessibleTextRole:
    return plat::NameForDisplay(QStringView(node->name));
  case Qt::ToolTipRole:
    return plat::NameForDisplay(QStringView(node->path));
  default:
    return {};
  }
}
