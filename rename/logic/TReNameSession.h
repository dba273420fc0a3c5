// What the rename window does, without its widgets: the source folder with
// its file list, the source and target lists, the name file, the two rename
// commands, the preview and the undo. Reading, planning and renaming run one
// at a time on a side job while the window stays free (a request made
// meanwhile waits its turn); the lists fill in slices. The status line's
// text, progress included, is kept here; the window shows it, asks the user
// and shows the message boxes of what this reports.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "TRenamePlan.h"
#include "TSideJob.h"

class TNameListModel;

class TReNameSession final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TReNameSession)

public:
  // appFolder: the program folder (ending in "/") with "NameFile.dat" and
  // the undo journal.
  explicit TReNameSession(const QString &appFolder, QObject *parent = nullptr);
  // A rename under way finishes first (the journal must match the folder).
  ~TReNameSession() override;

  // The folder's files (lstFile), the source list (lstSrc) and the new
  // names (lstDest).
  TNameListModel *Files() const { return m_files; }
  TNameListModel *Sources() const { return m_sources; }
  TNameListModel *Targets() const { return m_targets; }
  QString NameFile() const;

  // The source folder, ending in "/"; empty while none is chosen.
  QString Folder() const { return m_folder; }
  // Chooses the folder (empty: none chosen); nothing is read yet.
  void SetFolder(const QString &folder);
  // Lists the folder into lstFile (FilesListed then) and runs then once the
  // lists are full; without a folder only then runs.
  void ReadFolder(std::function<void()> then = {});
  // The source list becomes the folder's file list (the handler of lstFile).
  void CopyFilesToSources();

  // A job, a waiting request or a list fill is under way.
  bool IsBusy() const;
  // Commands on the folder's files may start: idle, and a folder chosen.
  bool CanActOnFolder() const { return !IsBusy() && !m_folder.isEmpty(); }
  // An undo journal is there (it is only ever kept with renames in it).
  bool CanUndo() const;

  // The status line.
  QString Info() const { return m_info; }
  void ShowInfo(const QString &text);

  // Source list editing (the files stay): the row to select afterwards, or
  // nothing when nothing changed.
  std::optional<int> MoveSourceUp(int row);
  std::optional<int> MoveSourceDown(int row);
  // Removes the entry at row; the row to select then, -1 for none.
  int RemoveSource(int row);

  // "加载新名": the target list from the name file (empty when it is missing).
  void LoadNames();
  // "保存旧名": the source list without extensions into the name file.
  void SaveOldNames();
  // Whether the lists allow "重命名" (and "预览").
  TRenameCheck CheckLists() const;
  // "重命名" of the checked lists, then the folder read again.
  void Rename();
  // "去除后缀" of the files whose extension is answer (the user's text); then
  // the folder read again.
  void KillSuffix(const QString &answer);
  // Plans "重命名" without touching a file; PreviewReady follows.
  void Preview();
  // Reads the undo journal; UndoReady follows, or the status says there is
  // nothing to undo.
  void LoadUndo();
  // Puts back the names of journal's command, then reads the folder again.
  void Undo(const TRenameJournal &journal);
  // Opens the name file (made empty first when missing) in the user's text
  // editor; OpenerFailed when nothing could show it.
  void OpenNameFile();

  // Work shorter than delayMs shows no progress; then it is shown every
  // everyMs (defaults 200 and 100).
  void SetProgressTimes(int delayMs, int everyMs);

  // The status line while work runs: label + "…" until a file is named, then
  // "正在更名：" + the name + "（done/total）"; while a list fills,
  // "正在填充列表：shown/all".
  static QString WorkProgressText(const QString &label, const QString &name, int done, int total);
  static QString FillProgressText(int shown, int all);

  // Where the window starts: the folder to list, or the folder named that is
  // not there, with the nearest one that is (to show, not to list).
  struct TStart {
    QString Open;
    QString Missing;
    QString Nearest;
  };
  // startFolder: the command line's folder, or empty for the current one.
  static TStart StartFolderFor(const QString &startFolder);
  // The file system roots and mount points that stand in for drives,
  // sorted, pseudo file systems left out; each ends in "/".
  static QStringList DriveRoots();
  // The drive of path among drives: the deepest that holds it (0 when none).
  static int DriveIndexOf(const QString &path, const QStringList &drives);

signals:
  void InfoChanged(const QString &text);
  // lstFile holds the folder's files now.
  void FilesListed();
  void SourcesChanged(int count);
  void TargetsChanged(int count);
  // IsBusy or CanActOnFolder may have changed.
  void BusyChanged();
  void SaveOldNamesFailed(const QString &file);
  void PreviewReady(const TRenamePlan &plan);
  void UndoReady(const TRenameJournal &journal);
  void OpenerFailed(const QString &file);

private:
  struct TProgress;

  template <class Work, class Done> void RunSide(const QString &label, Work work, Done done);
  void Begin(const QString &label);
  void WorkEnded();
  void StartWaiting();
  void FinishFill();
  void ShowProgress();
  void HideProgress();
  void OpenerEnded(int status, const QString &file);

  const QString m_appFolder;
  QString m_folder;
  TNameListModel *m_files, *m_sources, *m_targets;
  QString m_info;

  TSideJob m_job;
  bool m_running = false;
  std::deque<std::function<void()>> m_waiting; // requests made while a job ran
  std::shared_ptr<TProgress> m_progress;
  QString m_workLabel;
  QTimer m_progressTimer;
  QElapsedTimer m_workClock;
  int m_progressDelayMs = 200;
  bool m_progressShown = false;
  QString m_infoBeforeWork;
  std::function<void()> m_afterFill;
  int m_fillRequests = 0;
};
