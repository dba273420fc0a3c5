#include "TPlayList.h"

#include <algorithm>

#include "PlatFs.h"
#include "PlatNames.h"
#include "PlayerSettings.h"
#include "UFile.h"
#include "UHttp.h"
#include "UPublic.h"

#include <QSet>

namespace {

// Seconds of a plain "HH:MM:SS" (hours may have more digits), or -1 for any
// other text, so that formatting the seconds gives the text back exactly.
qint32 PlainSeconds(const QString &text) {
  const qsizetype n = text.size();
  if (n < 8 || n > 10 || text[n - 3] != u':' || text[n - 6] != u':')
    return -1;
  auto digit = [&](qsizetype i) { return text[i].unicode() - u'0'; };
  for (qsizetype i = 0; i < n; ++i) {
    if (i == n - 3 || i == n - 6)
      continue;
    if (digit(i) < 0 || digit(i) > 9)
      return -1;
  }
  qint64 hours = 0;
  for (qsizetype i = 0; i < n - 6; ++i)
    hours = hours * 10 + digit(i);
  const int minutes = digit(n - 5) * 10 + digit(n - 4);
  const int seconds = digit(n - 2) * 10 + digit(n - 1);
  // "HH" has two digits unless the hours need more; a leading zero beyond
  // that would not come back from formatting.
  if (minutes > 59 || seconds > 59 || (n > 8 && text[0] == u'0'))
    return -1;
  const qint64 total = hours * 3600 + minutes * 60 + seconds;
  return total > 0x7FFFFFFF ? -1 : qint32(total);
}

QString SecondsText(qint32 secs) {
  return QString::asprintf("%.2d:%.2d:%.2d", int(secs / 3600), int(secs / 60 % 60), int(secs % 60));
}

} // namespace

// ---------------------------------------------------------------- store

quint32 TPlayListStore::InternFolder(const QString &folder) {
  // Neighbours mostly share their folder: no hashing for them.
  if (m_lastFolder < quint32(m_folders.size()) && m_folders[m_lastFolder] == folder)
    return m_lastFolder;
  const auto it = m_folderIndex.constFind(folder);
  if (it != m_folderIndex.constEnd())
    return m_lastFolder = *it;
  const quint32 index = quint32(m_folders.size());
  m_folders.append(folder);
  m_folderIndex.insert(folder, index);
  return m_lastFolder = index;
}

void TPlayListStore::Append(const QString &name, const QString &path, const QString &duration) {
  const qsizetype slash = path.lastIndexOf(u'/') + 1;
  Packed p;
  p.Folder = InternFolder(path.left(slash));
  p.File = path.mid(slash);
  if (name != p.File)
    p.Name = name.isNull() ? QStringLiteral("") : name; // empty, not null
  p.Seconds = PlainSeconds(duration);
  if (p.Seconds < 0)
    p.OddTime = duration;
  m_entries.push_back(std::move(p));
}

void TPlayListStore::Append(const TPlayEntry &e) {
  Append(e.Name, e.Path, e.Duration);
}

void TPlayListStore::Take(TPlayListStore &other) {
  // Folder indices of other mapped to ours: one look-up per folder.
  std::vector<quint32> map(size_t(other.m_folders.size()));
  for (qsizetype i = 0; i < other.m_folders.size(); ++i)
    map[size_t(i)] = InternFolder(other.m_folders[i]);
  // Grown by doubling: an exact reserve per batch would move every entry
  // again at each batch of a long load.
  if (const size_t need = m_entries.size() + other.m_entries.size(); need > m_entries.capacity())
    m_entries.reserve(std::max(need, m_entries.capacity() * 2));
  for (Packed &p : other.m_entries) {
    p.Folder = map[p.Folder];
    m_entries.push_back(std::move(p));
  }
  other.Clear();
}

QString TPlayListStore::Path(int i) const {
  const Packed &p = m_entries[size_t(i)];
  return m_folders[qsizetype(p.Folder)] + p.File;
}

QString TPlayListStore::Name(int i) const {
  const Packed &p = m_entries[size_t(i)];
  return p.Name.isNull() ? p.File : p.Name;
}

QString TPlayListStore::Duration(int i) const {
  const Packed &p = m_entries[size_t(i)];
  return p.Seconds >= 0 ? SecondsText(p.Seconds) : p.OddTime;
}

TPlayEntry TPlayListStore::At(int i) const {
  return TPlayEntry{Name(i), Path(i), Duration(i)};
}

void TPlayListStore::SetDuration(int i, const QString &text) {
  Packed &p = m_entries[size_t(i)];
  p.Seconds = PlainSeconds(text);
  p.OddTime = p.Seconds < 0 ? text : QString();
}

void TPlayListStore::RemoveAt(int i) {
  m_entries.erase(m_entries.begin() + i);
}

void TPlayListStore::Move(int from, int to) {
  Packed moved = std::move(m_entries[size_t(from)]);
  m_entries.erase(m_entries.begin() + from);
  m_entries.insert(m_entries.begin() + to, std::move(moved));
}

void TPlayListStore::Clear() {
  // Swapped out, so the memory goes back now rather than at the next use.
  std::vector<Packed>().swap(m_entries);
  m_folders = {};
  m_folderIndex = {};
  m_lastFolder = 0;
}

// ---------------------------------------------------------------- model

TPlayList::TPlayList(QObject *parent) : QAbstractTableModel(parent) {}

TPlayEntry EntryForPath(const QString &path) {
  return TPlayEntry{FileNameOf(path), path, QStringLiteral("00:00:00")};
}

QList<TPlayEntry> TPlayList::Entries() const {
  QList<TPlayEntry> out;
  out.reserve(Count());
  for (int i = 0; i < Count(); ++i)
    out.append(m_store.At(i));
  return out;
}

void TPlayList::SetCurrent(int index) {
  if (index < -1 || index >= Count())
    index = -1;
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
  m_store.SetDuration(index, text);
  emit dataChanged(this->index(index, ColDuration), this->index(index, ColDuration));
}

void TPlayList::Append(const QList<TPlayEntry> &entries) {
  if (entries.isEmpty())
    return;
  beginInsertRows({}, Count(), Count() + int(entries.size()) - 1);
  m_store.Reserve(Count() + int(entries.size()));
  for (const TPlayEntry &e : entries)
    m_store.Append(e);
  endInsertRows();
}

void TPlayList::Append(TPlayListStore &batch) {
  if (batch.IsEmpty())
    return;
  beginInsertRows({}, Count(), Count() + batch.Count() - 1);
  m_store.Take(batch);
  endInsertRows();
}

int TPlayList::AddFiles(const QStringList &given, const PlayerSettings &settings,
                        const QStringList &extensions) {
  // A folder (dropped on the window or the list) stands for its media files,
  // in the folder's order; it never becomes an entry itself.
  QStringList files;
  files.reserve(given.size());
  for (const QString &name : given) {
    if (!plat::IsFolder(name)) {
      files.append(name);
      continue;
    }
    const QString folder = name.endsWith(u'/') ? name : name + u'/';
    files.append(ListFilesOfTypes(folder, extensions));
  }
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
  // A chosen file of a type the folder rules skip still joins the list:
  // the user asked for it. (Matched as IndexOfText does, through a set:
  // thousands of files may be chosen at once.)
  if (settings.AddAllFile || settings.AddSemFile) {
    QSet<QString> listed;
    listed.reserve(working.size());
    for (const QString &w : working)
      listed.insert(AsciiUpper(w));
    for (const QString &f : files)
      if (!listed.contains(AsciiUpper(f)))
        working.append(f);
  }
  const int before = Count();
  int start = chosen.isEmpty() ? -1 : IndexOfText(chosen, working);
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
  m_store.RemoveAt(index);
  if (wasCurrent)
    m_current = -1;
  else if (m_current > index)
    --m_current;
  endRemoveRows();
  return wasCurrent;
}

void TPlayList::Truncate(int count) {
  count = std::max(count, 0);
  if (count >= Count())
    return;
  if (count == 0) {
    Clear();
    return;
  }
  beginRemoveRows({}, count, Count() - 1);
  while (Count() > count)
    m_store.RemoveAt(Count() - 1);
  if (m_current >= count)
    m_current = -1;
  endRemoveRows();
}

void TPlayList::Clear() {
  if (m_store.IsEmpty())
    return;
  beginResetModel();
  m_store.Clear();
  m_current = -1;
  endResetModel();
}

int TPlayList::Move(int from, int target) {
  if (from < 0 || from >= Count() || target < 0 || target >= Count() || from == target)
    return from;
  // beginMoveRows names the row before which the entry lands, in old indices.
  beginMoveRows({}, from, from, {}, target > from ? target + 1 : target);
  m_store.Move(from, target);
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
  const int row = index.row();
  // Names that are not UTF-8 are shown in their readable form.
  if (role == Qt::ToolTipRole)
    return plat::NameForDisplay(QStringView(m_store.Path(row))); // the row's tip is its full path
  if (role != Qt::DisplayRole)
    return {};
  switch (index.column()) {
  case ColMark:
    return row == m_current ? QStringLiteral("▶") : QString();
  case ColName:
    return plat::NameForDisplay(QStringView(m_store.Name(row)));
  case ColDuration:
    return m_store.Duration(row);
  case ColPath:
    return plat::NameForDisplay(QStringView(m_store.Path(row)));
  }
  return {};
}

Qt::ItemFlags TPlayList::flags(const QModelIndex &index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
  if (index.isValid())
    f |= Qt::ItemIsDragEnabled;
  return f;
}
