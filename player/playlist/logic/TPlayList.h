// The playlist: ordered entries with at most one current entry (CurrentMark),
// shown by the list view lvPL as four columns (mark, name, duration, path).
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

struct PlayerSettings;

struct TPlayEntry {
  QString Name;     // display name
  QString Path;     // full path (or URL)
  QString Duration; // "HH:MM:SS"
  bool operator==(const TPlayEntry &) const = default;
};

// Entries held compactly: lists of 100,000 entries and more are common, and
// most share a handful of folders, show their file name and a plain time.
// Each folder string is held once; an entry keeps the rest of its path, its
// display name only where it differs from that rest, and its time as seconds.
class TPlayListStore {
public:
  struct Packed {
    QString File;    // the path after its folder
    QString Name;    // null: the display name is File
    QString OddTime; // the duration text when it is no plain "HH:MM:SS"
    quint32 Folder = 0;
    qint32 Seconds = -1; // >= 0: "HH:MM:SS"; -1: see OddTime (empty or other text)
  };

  int Count() const { return int(m_entries.size()); }
  bool IsEmpty() const { return m_entries.empty(); }
  TPlayEntry At(int i) const;
  QString Path(int i) const;
  QString Name(int i) const;
  QString Duration(int i) const;
  const Packed &PackedAt(int i) const { return m_entries[size_t(i)]; }
  const QString &Folder(quint32 index) const { return m_folders[qsizetype(index)]; }
  int FolderCount() const { return int(m_folders.size()); }

  void Append(const TPlayEntry &e);
  void Append(const QString &name, const QString &path, const QString &duration);
  // Moves the entries of other behind ours (other is left empty).
  void Take(TPlayListStore &other);
  void SetDuration(int i, const QString &text);
  void RemoveAt(int i);
  void Move(int from, int to);
  void Clear();
  void Reserve(int n) { m_entries.reserve(size_t(n)); }

private:
  quint32 InternFolder(const QString &folder);

  std::vector<Packed> m_entries;
  QList<QString> m_folders;
  QHash<QString, quint32> m_folderIndex;
  quint32 m_lastFolder = 0;
};

class TPlayList final : public QAbstractTableModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TPlayList)

public:
  enum Column { ColMark = 0, ColName = 1, ColDuration = 2, ColPath = 3 };
  // How AddFiles continues: only add, or add and play the start entry.
  enum AddHow { AddOnly, AddAndPlay };

  explicit TPlayList(QObject *parent = nullptr);

  int Count() const { return m_store.Count(); }
  TPlayEntry At(int i) const { return m_store.At(i); }
  QString PathAt(int i) const { return m_store.Path(i); }
  // A copy of every entry (small lists and tests; the file writer reads Store).
  QList<TPlayEntry> Entries() const;
  const TPlayListStore &Store() const { return m_store; }

  // Index of the entry bearing CurrentMark, or -1.
  int Current() const { return m_current; }
  // Marks one entry (clearing every other mark); -1 clears the mark.
  void SetCurrent(int index);
  void SetDuration(int index, const QString &text);

  // Appends entries (no duplicate check, no mark).
  void Append(const QList<TPlayEntry> &entries);
  // Appends the entries of batch (left empty), e.g. as a load delivers them.
  void Append(TPlayListStore &batch);
  // Builds the working list of AddFilesToList from the chosen files (whole
  // folder, series or the files themselves, as the settings say), appends it
  // and returns the start entry's index (-1 when nothing was added). Files
  // the user chose always join the list, whatever their type; a folder
  // among them gives its media files instead.
  int AddFiles(const QStringList &files, const PlayerSettings &settings,
               const QStringList &extensions);
  // Deletes one entry; true when it bore the mark.
  bool Remove(int index);
  // Deletes the entries from index on (a load that failed takes back what
  // it had shown).
  void Truncate(int count);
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
  TPlayListStore m_store;
  int m_current = -1;
};

// The display name and empty duration of a newly added path.
TPlayEntry EntryForPath(const QString &path);
