// Where unfinished files were left: a small bounded file in the program
// folder ("Resume.dat"), most recent first, so a file opened again continues
// from there. Only local files are kept; a file whose size changed since is
// taken for another one and starts from the beginning.
#pragma once

#include <QList>
#include <QString>

class TResumeStore final {
public:
  // Media time in 100-ns units, as the graph counts it.
  using TTime = qint64;

  // A position this close to either end is no point to continue from.
  static constexpr TTime kMargin = 5 * TTime(10'000'000);
  static constexpr int kCapacity = 100;

  explicit TResumeStore(const QString &file, int capacity = kCapacity);

  // Where file was left, or 0 to play from the start.
  TTime PositionOf(const QString &file);
  // Notes that file was left at position of a medium of duration (0 when
  // unknown). Near the end counts as finished and forgets it; near the start
  // is nothing to keep. Saves when something changed.
  void Remember(const QString &file, TTime position, TTime duration);
  // The file played to its end (or is started anew): forget its position.
  void Forget(const QString &file);
  // False when the last save failed (the old file stays whole).
  bool LastSaveOk() const { return m_saveOk; }

private:
  struct Entry {
    QString Path;
    TTime Position = 0;
    qint64 Size = -1;
  };
  void Load();
  void Save();
  int IndexOf(const QString &path) const;

  QString m_file;
  int m_capacity;
  bool m_loaded = false;
  bool m_saveOk = true;
  QList<Entry> m_entries;
};
