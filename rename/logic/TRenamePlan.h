// Planning and running the renames of one folder so that no file is ever lost
// or overwritten: every step refuses an existing target, swaps and cycles go
// through a temporary name in the same folder, a failed cycle is rolled back.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "TResult.h"

enum class TMoveState {
  Pending,   // planned, not yet run
  Done,      // renamed
  Unchanged, // the new name is the old one
  BadName,   // empty, "/", NUL, "." or ".."
  TooLong,   // longer than the folder's file system allows (NAME_MAX bytes)
  Duplicate, // an earlier entry of the list gets the same new name
  Exists,    // another file already has the new name
  Missing,   // the source is no longer in the folder
  Failed,    // the system refused the rename (errno in error)
  Stranded   // a failed swap could not be rolled back: the file kept a temporary name
};

// Short Chinese text for a state (the preview and the status line).
QString MoveStateText(TMoveState state);

struct TRenameMove {
  QString from; // name inside the folder
  QString to;   // new name inside the folder (for Stranded: where the file is)
  TMoveState state = TMoveState::Pending;
  int error = 0;
};

// Called before each rename with its position in the plan and the old name.
using TRenameProgress = std::function<void(int index, const QString &from)>;

class TRenamePlan {
public:
  QString folder; // ends in "/"
  QList<TRenameMove> moves;
  // Longest name in bytes the folder's file system takes (pathconf NAME_MAX).
  long nameMax = 255;

  // The renames of "重命名": source i gets UniqueFileName(folder + targets[i])
  // + its own extension, decided in list order as if each rename before it
  // had happened. A new name held by a file that a later entry renames away
  // is allowed (swaps, cycles). Sizes must match.
  static TRenamePlan ForRenameAll(const QString &folder, const QStringList &sources,
                                  const QStringList &targets);
  // The renames of "去除后缀": each entry whose extension, upper-cased, is ext
  // loses its last ext.size() characters.
  static TRenamePlan ForKillSuffix(const QString &folder, const QStringList &sources,
                                   const QString &ext);
  // Exact renames (from, to), as the undo journal lists them.
  static TRenamePlan ForMoves(const QString &folder,
                              const QList<std::pair<QString, QString>> &moves);

  // Runs every Pending move; each ends Done, Failed or Stranded.
  void Run(const TRenameProgress &progress = {});

  int Count(TMoveState state) const;
  // The three counts the preview, the status line and the undo all show:
  // renamed (to be renamed before Run: Pending; after it: Done), unchanged
  // (the new name is the old one) and refused (every other state).
  int Renamed() const { return Count(TMoveState::Done) + Count(TMoveState::Pending); }
  int Unchanged() const { return Count(TMoveState::Unchanged); }
  int Refused() const;
  // "<verb> N 个，未变 N 个，拒绝 N 个" from the three counts, then, when the
  // run was refused as a whole, "（" + why + "）".
  QString CountsText(const QString &verb, const TStatus &run = {}) const;
  // Renames that happened, as (old, new): what an undo has to reverse.
  QList<std::pair<QString, QString>> Completed() const;
};

// What the rename commands check before anything is touched.
enum class TRenameCheck {
  Ready,
  EmptySource,  // "源文件列表为空！"
  CountMismatch // "源文件和新文件数目不同!"
};
TRenameCheck CheckRenameLists(const QStringList &sources, const QStringList &targets);
// The message of a check that did not pass (empty for Ready).
QString RenameCheckText(TRenameCheck check);

// The rename command of the window: plans and runs the renames (plan tells
// what became of each). With journalFile set, the renames that happened are
// recorded there for an undo. Fails, renaming nothing, when the lists do not
// pass CheckRenameLists (its message) or the journal cannot be written.
TStatus RenameAll(const QString &folder, const QStringList &sources, const QStringList &targets,
                  TRenamePlan &plan, const QString &journalFile = {},
                  const TRenameProgress &progress = {});
// Journals and runs a plan (RenameAll and "去除后缀" use it; kind names the
// command). The journal is written before the first rename (what is about to
// happen) and again afterwards (what happened); when nothing was renamed the
// old one stays. When the first write fails nothing is renamed: the moves end
// Failed and the failure says why (an old journal would undo the wrong
// renames).
TStatus RunJournaled(TRenamePlan &plan, const QString &journalFile, const QString &kind,
                     const TRenameProgress &progress = {});

// The undo journal: the folder and the renames of the last command. Names
// that are not UTF-8 are stored as their bytes, so an undo finds them again.
struct TRenameJournal {
  QString kind; // "rename" or "killsuffix"
  QString folder;
  QList<std::pair<QString, QString>> moves; // (old, new)
  // The file each move is about ("device:inode" of the old name before the
  // run), parallel to moves; empty for journals without them. An undo after a
  // crash reverses only the moves whose file is really at the new name (in a
  // swap or cycle the new name is there either way).
  QStringList files;

  // Written atomically; false on failure (error, when given, gets the errno).
  bool Save(const QString &file, int *error = nullptr) const;
  // False when the file is missing, unreadable or not a journal.
  static bool Load(const QString &file, TRenameJournal &journal);
};

// "device:inode" of the entry path names (the entry itself, not where a link
// leads); empty when there is none.
QString FileIdentity(const QString &path);
// Puts back every name of the journal's last command. The renames that could
// not be undone stay in the journal for another try; when all went back the
// journal is removed. False when there is no journal.
bool UndoLast(const QString &journalFile, TRenamePlan &plan, const TRenameProgress &progress = {});
