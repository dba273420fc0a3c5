/*
 * Holds the playlist rows and the one marked row, and reports changes to attached views through
 * the Qt model signals. Paths come in through AddFiles, which picks the working set and passes it
 * to Append; data then answers the views from m_entries and m_current. The mark is kept as a row
 * index, not inside the entry, so Remove and Move have to shift it when rows slide. Row changes
 * must stay between their begin and end calls, or views lose track of the rows.
 */
#include "TPlayList.h"

#include "PlayerSettings.h"
#include "UFile.h"
#include "UHttp.h"

TPlayList::TPlayList(QObject *parent) : QAbstractTableModel(parent) {}

TPlayEntry EntryForPath(const QString &path) {
  return TPlayEntry{FileNameOf(path), path, QStringLiteral("00:00:00")};
}

void TPlayList::SetCurrent(int index) {
  if (index < -1 || index >= Count())
    index = -1;
  // m_current changes before the signals go out, because data compares against it when a view
  // repaints the old and new mark cells.
  const int old = m_current;
  m_current = index;
  if (old >= 0)
    emit dataChanged(this->index(old, ColMark), this->index(old, ColMark));
  if (index >= 0)
    emit dataChanged(this->index(index, ColMark), this->index(index, ColMark));
}

void TPlayList::SetDuration(int index, const QString &text) {
  if (index < 0 || index >= Count())
    return;
  m_entries[index].Duration = text;
  emit dataChanged(this->index(index, ColDuration), this->index(index, ColDuration));
}

void TPlayList::Append(const QList<TPlayEntry> &entries) {
  if (entries.isEmpty())
    return;
  // Qt wants the last row inclusive: two entries added to three give rows 3 to 4. An empty list
  // would give a last row before the first, hence the early return.
  beginInsertRows({}, Count(), Count() + int(entries.size()) - 1);
  m_entries.append(entries);
  endInsertRows();
}

int TPlayList::AddFiles(const QStringList &files, const PlayerSettings &settings,
                        const QStringList &extensions) {
  if (files.isEmpty())
    return -1;
  const QString chosen = files.size() == 1 ? files.first() : QString();
  QStringList working;
  if (settings.AddAllFile)
    working = ListFilesOfTypes(FolderOf(files.first()), extensions);
  else if (settings.AddSemFile)
    working = FindSeriesFiles(files, extensions);
  else
    working = files;
  if (working.isEmpty())
    return -1;
  const int before = Count();
  int start = chosen.isEmpty() ? -1 : IndexOfText(chosen, working);
  // The index in working becomes a row by adding the rows already there. With 3 rows before and
  // the chosen file at 2, the result is 5 if ClearListWhenAddFile is set, otherwise 3, the first
  // added row.
  start = (start < 0 || !settings.ClearListWhenAddFile) ? before : before + start;
  QList<TPlayEntry> entries;
  entries.reserve(working.size());
  for (const QString &path : working)
    entries.append(EntryForPath(path));
  Append(entries);
  return start;
}

bool TPlayList::Remove(int index) {
  if (index < 0 || index >= Count())
    return false;
  const bool wasCurrent = index == m_current;
  beginRemoveRows({}, index, index);
  m_entries.removeAt(index);
  // The mark is corrected before endRemoveRows, whose signal may make views read data again.
  if (wasCurrent)
    m_current = -1;
  else if (m_current > index)
    --m_current;
  endRemoveRows();
  return wasCurrent;
}

void TPlayList::Clear() {
  if (m_entries.isEmpty())
    return;
  beginResetModel();
  m_entries.clear();
  m_current = -1;
  endResetModel();
}

int TPlayList::Move(int from, int target) {
  if (from < 0 || from >= Count() || target < 0 || target >= Count() || from == target)
    return from;
  // beginMoveRows names the row before which the entry lands, in old indices.
  beginMoveRows({}, from, from, {}, target > from ? target + 1 : target);
  m_entries.move(from, target);
  // Rows between the two places slide by one towards the gap. Moving 0 to 2 turns A B C into B C
  // A, so a mark on row 1 goes to 0 and a mark on row 0 goes to 2.
  if (m_current == from)
    m_current = target;
  else if (from < m_current && m_current <= target)
    --m_current;
  else if (target <= m_current && m_current < from)
    ++m_current;
  endMoveRows();
  return target;
}

int TPlayList::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : Count();
}

int TPlayList::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : 4;
}

QVariant TPlayList::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= Count())
    return {};
  const TPlayEntry &e = m_entries.at(index.row());
  if (role == Qt::ToolTipRole)
    return e.Path; // the row's tip is its full path
  if (role != Qt::DisplayRole)
    return {};
  switch (index.column()) {
  case ColMark:
    return index.row() == m_current ? QStringLiteral("▶") : QString();
  case ColName:
    return e.Name;
  case ColDuration:
    return e.Duration;
  case ColPath:
    return e.Path;
  }
  return {};
}

Qt::ItemFlags TPlayList::flags(const QModelIndex &index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
  // The invalid index, the empty area of the view, accepts drops but has nothing to drag.
  if (index.isValid())
    f |= Qt::ItemIsDragEnabled;
  return f;
}
