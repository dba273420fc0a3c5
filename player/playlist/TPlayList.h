// The playlist: ordered entries with at most one current entry (CurrentMark),
// shown by the list view lvPL as four columns (mark, name, duration, path).
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

struct PlayerSettings;

struct TPlayEntry {
  QString Name;     // display name
  QString Path;     // full path (or URL)
  QString Duration; // "HH:MM:SS"
  bool operator==(const TPlayEntry &) const = default;
};

class TPlayList final : public QAbstractTableModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TPlayList)

public:
  enum Column { ColMark = 0, ColName = 1, ColDuration = 2, ColPath = 3 };
  // How AddFiles continues: only add, or add and play the start entry.
  enum AddHow { AddOnly, AddAndPlay };

  explicit TPlayList(QObject *parent = nullptr);

  int Count() const { return int(m_entries.size()); }
  const TPlayEntry &At(int i) const { return m_entries.at(i); }
  const QList<TPlayEntry> &Entries() const { return m_entries; }

  // Index of the entry bearing CurrentMark, or -1.
  int Current() const { return m_current; }
  // Marks one entry (clearing every other mark); -1 clears the mark.
  void SetCurrent(int index);
  void SetDuration(int index, const QString &text);

  // Appends entries (no duplicate check, no mark).
  void Append(const QList<TPlayEntry> &entries);
  // Builds the working list of AddFilesToList from the chosen files (whole
  // folder, series or the files themselves, as the settings say), appends it
  // and returns the start entry's index (-1 when nothing was added).
  int AddFiles(const QStringList &files, const PlayerSettings &settings,
               const QStringList &extensions);
  // Deletes one entry; true when it bore the mark.
  bool Remove(int index);
  void Clear();
  // Drag reorder: the entry at from takes target's index (moving down lands
  // after the target, moving up before it). Returns the entry's new index.
  int Move(int from, int target);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

private:
  QList<TPlayEntry> m_entries;
  int m_current = -1;
};

// The display name and empty duration of a newly added path.
TPlayEntry EntryForPath(const QString &path);
