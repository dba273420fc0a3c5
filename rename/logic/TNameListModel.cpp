#include "TNameListModel.h"

#include "PlatNames.h"

TNameListModel::TNameListModel(QObject *parent) : QAbstractListModel(parent) {
  slices_.setInterval(0);
  connect(&slices_, &QTimer::timeout, this, &TNameListModel::AddSlice);
}

int TNameListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : shown_;
}

QVariant TNameListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= shown_)
    return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
    return plat::NameForDisplay(QStringView(names_[index.row()]));
  return {};
}

void TNameListModel::SetNames(QStringList names) {
  slices_.stop();
  beginResetModel();
  names_ = std::move(names);
  shown_ = int(std::min<qsizetype>(names_.size(), kSliceRows));
  endResetModel();
  if (IsFilling())
    slices_.start();
  else
    emit Filled();
}

void TNameListModel::AddSlice() {
  const int last = int(std::min<qsizetype>(names_.size(), shown_ + kSliceRows)) - 1;
  beginInsertRows({}, shown_, last);
  shown_ = last + 1;
  endInsertRows();
  if (!IsFilling()) {
    slices_.stop();
    emit Filled();
  }
}

void TNameListModel::MoveRow(int from, int to) {
  if (from < 0 || to < 0 || from >= shown_ || to >= shown_ || from == to)
    return;
  // Qt counts the destination before the move: one further down.
  beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
  names_.move(from, to);
  endMoveRows();
}

void TNameListModel::RemoveRow(int row) {
  if (row < 0 || row >= shown_)
    return;
  beginRemoveRows({}, row, row);
  names_.removeAt(row);
  --shown_;
  endRemoveRows();
}
