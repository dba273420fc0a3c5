/*
 * Shows a long list of names to Qt views a slice at a time: the whole list is stored at once,
 * while m_shown says how many rows the views know. SetNames() puts in the first slice, and a timer
 * runs AddSlice() until both counts meet and Filled() goes out.
 */
#include "TNameListModel.h"

#include "PlatNames.h"

TNameListModel::TNameListModel(QObject *parent) : QAbstractListModel(parent) {
  m_slices.setInterval(0);
  connect(&m_slices, &QTimer::timeout, this, &TNameListModel::AddSlice);
}

int TNameListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : m_shown;
}

QVariant TNameListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= m_shown)
    return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
    return plat::NameForDisplay(QStringView(m_names[index.row()]));
  return {};
}

void TNameListModel::SetNames(QStringList names) {
  // A slice still due for the old list must not be added to the new one.
  m_slices.stop();
  beginResetModel();
  m_names = std::move(names);
  m_shown = int(std::min<qsizetype>(m_names.size(), kSliceRows));
  endResetModel();
  if (IsFilling())
    m_slices.start();
  else
    emit Filled();
}

void TNameListModel::AddSlice() {
  // With 50,000 names and 20,000 shown, this call ends at row 39,999 and the next at 49,999.
  const int last = int(std::min<qsizetype>(m_names.size(), m_shown + kSliceRows)) - 1;
  beginInsertRows({}, m_shown, last);
  m_shown = last + 1;
  endInsertRows();
  if (!IsFilling()) {
    m_slices.stop();
    emit Filled();
  }
}

void TNameListModel::MoveRow(int from, int to) {
  if (from < 0 || to < 0 || from >= m_shown || to >= m_shown || from == to)
    return;
  // Qt counts the destination before the move: one further down.
  beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
  m_names.move(from, to);
  endMoveRows();
}

void TNameListModel::RemoveRow(int row) {
  if (row < 0 || row >= m_shown)
    return;
  beginRemoveRows({}, row, row);
  m_names.removeAt(row);
  --m_shown;
  endRemoveRows();
}
