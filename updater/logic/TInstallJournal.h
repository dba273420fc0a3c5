// The journal of an installation in "Update": what is put in place, where
// the old files wait, and how far it got, so that a run killed part-way is
// finished or undone at the next start, and a failed one is undone at once.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "TResult.h"

class TInstallJournal {
public:
  // One file of the run; paths relative to the program folder.
  struct TItem {
    QString Target; // the installed file's place
    QString Staged; // the new file, checked, in "Update"
    QString Backup; // where the old file is kept while the run lasts
    bool Existed = false;
    QString KeptFolder; // the deepest folder of Target that existed before
  };
  enum TState { jsPlacing, jsPlaced };

  // folder is the program folder (ending in "/").
  explicit TInstallJournal(const QString &folder);

  QString File() const { return m_folder + "Update/.install-journal"; }
  // Plans target <- staged (both relative to the folder): notes whether the
  // target exists and where its old bytes will wait.
  void Add(const QString &target, const QString &staged);
  const QList<TItem> &Items() const { return m_items; }
  QString Version; // what to record as [Version] App once placed ("" = nothing)

  // Writes the journal with state (atomically, so it is whole or absent).
  TStatus Write(TState state);
  // Moves item's old file aside and the new one into its place.
  TStatus Place(const TItem &item);
  // Puts back every item's old file and moves the new ones back to "Update",
  // last first, then removes the journal. Safe to repeat after a kill.
  TStatus Undo();
  // Removes the old files kept aside and the journal (the run is complete).
  void Finish();

  // At start: a journal a killed run left is read; one that was still
  // placing files is undone, one that had placed them all is finished (its
  // version recorded through writeVersion). Gives lines for the log (none
  // when there was no journal).
  static QStringList Recover(const QString &folder,
                             const std::function<TStatus(const QString &)> &writeVersion);

private:
  QString m_folder;
  QList<TItem> m_items;
};
