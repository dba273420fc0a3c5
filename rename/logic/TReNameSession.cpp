/*
 * Carries out the rename window's work: listing a folder, loading and saving names, renaming,
 * removing suffixes, previewing and undoing. Each of these goes through RunSide(), one job at a
 * time: the job gets copies of its inputs, and its done step fills a list, shows a text or sends a
 * signal. Rename, suffix removal and undo then read the folder again and hand their closing text
 * along, to be shown once the lists are filled. The session counts as busy while a job runs or
 * waits or a list is still filling.
 */
#include "TReNameSession.h"

#include "PlatFs.h"
#include "PlatNames.h"
#include "PlatProcess.h"
#include "TNameListModel.h"
#include "UFile.h"
#include "UReName.h"

#include <QMutex>
#include <QStandardPaths>
#include <QStorageInfo>
#include <atomic>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An empty text would become "/", the root folder, so SetFolder() tests for empty first.
QString WithSlash(const QString &folder) {
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString Shown(const QString &name) {
  return plat::NameForDisplay(QStringView(name));
}

// File systems that hold no user files.
bool IsPseudoFileSystem(const QByteArray &type) {
  static const QList<QByteArray> pseudo{
      "proc",    "sysfs",       "devtmpfs", "devpts",   "cgroup", "cgroup2",   "securityfs",
      "pstore",  "bpf",         "tracefs",  "debugfs",  "mqueue", "hugetlbfs", "configfs",
      "fusectl", "binfmt_misc", "autofs",   "efivarfs", "nsfs",   "rpc_pipefs"};
  return pseudo.contains(type);
}

} // namespace

// What the work on the side reports while it runs; the progress timer reads it.
struct TReNameSession::TProgress {
  // The counters are atomic; the name needs Lock, as a QString must not be read while another
  // thread replaces it.
  std::atomic<int> Done{0}, Total{0};
  QMutex Lock;
  QString Name; // the file being renamed

  void Reset() {
    Done = 0;
    Total = 0;
    const QMutexLocker hold(&Lock);
    Name.clear();
  }
  TRenameProgress Reporter() {
    // Holds a bare pointer to this object; the job's shared_ptr, taken in RunSide(), keeps it
    // alive while the work reports.
    return [this](int index, const QString &from) {
      const QMutexLocker hold(&Lock);
      Name = from;
      // Set under the lock ShowProgress() reads with, so name and count belong to the same file.
      // The index starts at 0, so index 4 counts as 5 done.
      Done = index + 1;
    };
  }
};

TReNameSession::TReNameSession(const QString &appFolder, QObject *parent)
    : QObject(parent), m_appFolder(appFolder), m_files(new TNameListModel(this)),
      m_sources(new TNameListModel(this)), m_targets(new TNameListModel(this)),
      m_progress(std::make_shared<TProgress>()) {
  m_progressTimer.setInterval(100);
  connect(&m_progressTimer, &QTimer::timeout, this, &TReNameSession::ShowProgress);
  for (TNameListModel *m : {m_files, m_sources, m_targets})
    connect(m, &TNameListModel::Filled, this, &TReNameSession::FinishFill);
}

TReNameSession::~TReNameSession() {
  // Waiting jobs are dropped first, so none can follow the running one. The work ignores the
  // context it is handed, so the cancel does not make it stop halfway through its files.
  m_waiting.clear();
  m_job.Cancel();
  m_job.Wait();
}

QString TReNameSession::NameFile() const {
  return NameFilePath(m_appFolder);
}

void TReNameSession::SetProgressTimes(int delayMs, int everyMs) {
  m_progressDelayMs = delayMs;
  m_progressTimer.setInterval(everyMs);
}

bool TReNameSession::IsBusy() const {
  return m_running || !m_waiting.empty() || m_files->IsFilling() || m_sources->IsFilling() ||
         m_targets->IsFilling();
}

bool TReNameSession::CanUndo() const {
  // Looks just for the journal file; whether it holds anything to undo is found out by LoadUndo().
  return !IsBusy() && EntryExists(JournalFilePath(m_appFolder));
}

void TReNameSession::ShowInfo(const QString &text) {
  // Kept so that Begin() can note the text and it can be put back after the progress text.
  m_info = text;
  emit InfoChanged(text);
}

// ---------------------------------------------------------------- the one job

template <class Work, class Done>
void TReNameSession::RunSide(const QString &label, Work work, Done done) {
  // Holds all a job needs, so it can start now or wait in the queue. It moves its own captures out
  // when called, so it can be called just once.
  auto start = [this, label, work = std::move(work), done = std::move(done)]() mutable {
    Begin(label);
    using R = std::invoke_result_t<Work &, TProgress &>;
    m_job = TSideJob::Run(
        this,
        [work = std::move(work), progress = m_progress](const TSideContext &) mutable {
          return work(*progress);
        },
        [this, done = std::move(done)](R result) mutable {
          // Cleared before done runs, so that done can start a follow-up job at once, as Rename()
          // does with ReadFolder(). WorkEnded() then finds m_running set again and leaves the
          // queue alone, so the follow-up goes ahead of waiting jobs.
          m_running = false;
          done(std::move(result));
          WorkEnded();
        });
  };
  // One job at a time; the controls are off while one runs, so a second
  // comes only from code (the editor closing): it waits its turn.
  if (m_running) {
    m_waiting.push_back(std::move(start));
    return;
  }
  start();
}

void TReNameSession::Begin(const QString &label) {
  m_running = true;
  m_workLabel = label;
  m_progress->Reset();
  // With progress already showing, m_info holds a progress text, and the text to restore is the
  // one noted earlier.
  if (!m_progressShown)
    m_infoBeforeWork = m_info;
  m_workClock.start();
  m_progressTimer.start();
  emit BusyChanged();
}

void TReNameSession::WorkEnded() {
  // Comes before the busy test: if a waiting job starts here, the progress text stays up for it.
  StartWaiting();
  // Nothing more to wait for: the progress text gives way again.
  if (!IsBusy() && m_progressShown) {
    HideProgress();
    // A result that done has just shown does not begin with these characters and so stays. Each
    // job label has to begin with them, or its text would be left standing.
    if (m_info.startsWith(u"正在"))
      ShowInfo(m_infoBeforeWork);
  }
  emit BusyChanged();
}

void TReNameSession::StartWaiting() {
  if (m_running || m_waiting.empty())
    return;
  auto next = std::move(m_waiting.front());
  m_waiting.pop_front();
  next();
}

void TReNameSession::ShowProgress() {
  // A job that ended within the delay never set m_progressShown, so WorkEnded() left the timer
  // running; it stops here at its next tick.
  if (!IsBusy()) {
    m_progressTimer.stop();
    return;
  }
  // The clock runs from Begin(), not from the start of a fill: a read of 400 ms and 150 ms of
  // filling together pass a delay of 500 ms.
  if (m_workClock.elapsed() < m_progressDelayMs)
    return;
  m_progressShown = true;
  if (m_running) {
    const QMutexLocker hold(&m_progress->Lock);
    ShowInfo(WorkProgressText(m_workLabel, m_progress->Name, m_progress->Done, m_progress->Total));
    return;
  }
  const TNameListModel *m = m_sources->IsFilling()   ? m_sources
                            : m_targets->IsFilling() ? m_targets
                                                     : m_files;
  ShowInfo(FillProgressText(m->rowCount(), int(m->Names().size())));
}

void TReNameSession::HideProgress() {
  m_progressShown = false;
  m_progressTimer.stop();
}

QString TReNameSession::WorkProgressText(const QString &label, const QString &name, int done,
                                         int total) {
  // No file has been reported yet, or the job never reports any, so the label has to do.
  if (name.isEmpty())
    return label + QStringLiteral("…");
  return QStringLiteral("正在更名：%1（%2/%3）").arg(Shown(FileNameOf(name))).arg(done).arg(total);
}

QString TReNameSession::FillProgressText(int shown, int all) {
  return QStringLiteral("正在填充列表：%1/%2").arg(shown).arg(all);
}

// ---------------------------------------------------------------- folder and lists

void TReNameSession::SetFolder(const QString &folder) {
  // Empty means that no folder is chosen; adding a slash would turn it into the root folder.
  m_folder = folder.isEmpty() ? QString() : WithSlash(folder);
  emit BusyChanged();
}

void TReNameSession::ReadFolder(std::function<void()> then) {
  // The follow-up step still runs without a folder, so a command's closing text is not lost.
  if (m_folder.isEmpty()) {
    if (then)
      then();
    return;
  }
  RunSide(
      QStringLiteral("正在读取文件夹"),
      [folder = m_folder](TProgress &) {
        QStringList names = ListFiles(folder, QStringLiteral("*.*"));
        for (QString &path : names)
          path = FileNameOf(path);
        return names;
      },
      [this, then = std::move(then)](QStringList names) mutable {
        m_afterFill = std::move(then);
        m_files->SetNames(std::move(names));
        emit FilesListed();
        // Counted after FilesListed(), whose listeners may start filling other lists. A short list
        // sends Filled() from inside SetNames(); with no request counted yet, FinishFill() returns
        // and the follow-up step stays put. The direct call below then covers a list that was
        // complete at once.
        ++m_fillRequests;
        FinishFill();
      });
}

void TReNameSession::CopyFilesToSources() {
  m_sources->SetNames(m_files->Names());
  emit SourcesChanged(int(m_sources->Names().size()));
}

void TReNameSession::FinishFill() {
  emit BusyChanged();
  // Runs for the Filled() of each list, so it goes on only when the last one is done and a read or
  // load has asked for it; a plain CopyFilesToSources() stops here.
  if (IsBusy() || m_fillRequests == 0)
    return;
  m_fillRequests = 0;
  if (m_progressShown && !m_running) {
    HideProgress();
    ShowInfo(m_infoBeforeWork);
  }
  // Emptied before the call, so the step runs once and may set a new one by reading again. It
  // comes after the old text is restored, so that its own text is the one that remains.
  if (auto then = std::exchange(m_afterFill, {}))
    then();
}

std::optional<int> TReNameSession::MoveSourceUp(int row) {
  // Checked against the rows shown so far, so names still waiting for their slice cannot be moved.
  // The result is the row's new place, or nothing if it did not move.
  if (row <= 0 || row >= m_sources->rowCount())
    return std::nullopt;
  m_sources->MoveRow(row, row - 1);
  return row - 1;
}

std::optional<int> TReNameSession::MoveSourceDown(int row) {
  if (row < 0 || row >= m_sources->rowCount() - 1)
    return std::nullopt;
  m_sources->MoveRow(row, row + 1);
  return row + 1;
}

int TReNameSession::RemoveSource(int row) {
  m_sources->RemoveRow(row);
  emit SourcesChanged(m_sources->rowCount());
  // The row that slid into the gap: of 5 rows, removing row 2 gives 2, while removing row 4 gives
  // -1 because nothing follows it.
  return row >= 0 && row < m_sources->rowCount() ? row : -1;
}

// ---------------------------------------------------------------- name file

void TReNameSession::LoadNames() {
  RunSide(
      QStringLiteral("正在加载新名"),
      [file = NameFile()](TProgress &) {
        QStringList lines;
        // A failed read gives an empty list of new names, not the part read so far.
        if (!ReadNameFile(file, lines))
          lines.clear();
        return lines;
      },
      [this](QStringList lines) {
        m_targets->SetNames(std::move(lines));
        emit TargetsChanged(int(m_targets->Names().size()));
        ++m_fillRequests;
        FinishFill();
      });
}

void TReNameSession::SaveOldNames() {
  RunSide(
      QStringLiteral("正在保存旧名"),
      [file = NameFile(), names = m_sources->Names()](TProgress &) {
        // The names as they are on disk, bytes that are not UTF-8 included,
        // so that renaming with the saved lines changes nothing.
        return SaveNameFile(file, OldNameLines(names));
      },
      [this](bool saved) {
        if (!saved) {
          ShowInfo(QStringLiteral("保存旧名失败"));
          emit SaveOldNamesFailed(NameFile());
          return;
        }
        ShowInfo(QStringLiteral("待命名的文件列表已保存"));
      });
}

void TReNameSession::OpenNameFile() {
  const QString file = NameFile();
  // A first-time user has no name file yet; give the editor an empty one.
  if (!EntryExists(file) && !SaveNameFile(file, {})) {
    ShowInfo(QStringLiteral("无法创建命名文件：") + Shown(file));
    return;
  }
  const QStringList command = TextEditorCommand(
      qEnvironmentVariable("VISUAL"), QStandardPaths::findExecutable(QStringLiteral("xdg-open")),
      qEnvironmentVariable("EDITOR"), ::isatty(STDIN_FILENO) == 1, file);
  const pid_t pid =
      command.isEmpty() ? -1 : plat::SpawnProcess(command.front(), command.mid(1), {});
  // No command and a failed start are handled like an opener that ended badly.
  if (pid < 0) {
    OpenerEnded(-1, file);
    return;
  }
  // The opener's exit tells whether anything will show the file (xdg-open
  // ends with 3 or 4 when no program is configured).
  plat::WatchChild(pid, this, [this, file](int status) { OpenerEnded(status, file); });
}

void TReNameSession::OpenerEnded(int status, const QString &file) {
  // -1 means that nothing was started and is no wait status, so it is tested before the macros. An
  // opener ended by a signal counts as failed too.
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return;
  ShowInfo(QStringLiteral("无法打开命名文件"));
  emit OpenerFailed(file);
}

// ---------------------------------------------------------------- commands

TRenameCheck TReNameSession::CheckLists() const {
  return CheckRenameLists(m_sources->Names(), m_targets->Names());
}

void TReNameSession::Rename() {
  struct TRun {
    TRenamePlan Plan;
    TStatus Status;
  };
  // The lists, folder and journal path are copied when the command is given, so later changes in
  // the window do not reach a running or waiting rename.
  RunSide(
      QStringLiteral("正在准备重命名"),
      [sources = m_sources->Names(), targets = m_targets->Names(), folder = m_folder,
       journal = JournalFilePath(m_appFolder)](TProgress &progress) {
        progress.Total = int(sources.size());
        TRun run;
        run.Status = RenameAll(folder, sources, targets, run.Plan, journal, progress.Reporter());
        return run;
      },
      [this](TRun run) {
        const QString info = QStringLiteral("完成重命名：") +
                             run.Plan.CountsText(QStringLiteral("更名"), run.Status);
        // Shown after the new listing, since reading the folder may put up progress texts of its
        // own that would cover it.
        ReadFolder([this, info] { ShowInfo(info); });
      });
}

void TReNameSession::KillSuffix(const QString &answer) {
  struct TRun {
    TRenamePlan Plan;
    TStatus Status;
  };
  RunSide(
      QStringLiteral("正在去除后缀"),
      [sources = m_sources->Names(), ext = KillSuffixExt(answer), folder = m_folder,
       journal = JournalFilePath(m_appFolder)](TProgress &progress) {
        TRun run;
        run.Plan = TRenamePlan::ForKillSuffix(folder, sources, ext);
        // The total comes from the plan, so the plan has to be made first.
        progress.Total = int(run.Plan.moves.size());
        run.Status =
            RunJournaled(run.Plan, journal, QStringLiteral("killsuffix"), progress.Reporter());
        return run;
      },
      [this](TRun run) {
        QString info = QStringLiteral("符合条件的文件后缀已被去掉！");
        if (run.Plan.Refused() > 0 || run.Plan.Unchanged() > 0)
          info += u'（' + run.Plan.CountsText(QStringLiteral("去掉"), run.Status) + u'）';
        ReadFolder([this, info] { ShowInfo(info); });
      });
}

void TReNameSession::Preview() {
  // Makes the plan from the same lists as Rename() but runs nothing, so no journal path is passed.
  RunSide(
      QStringLiteral("正在准备预览"),
      [sources = m_sources->Names(), targets = m_targets->Names(), folder = m_folder](TProgress &) {
        return TRenamePlan::ForRenameAll(folder, sources, targets);
      },
      [this](TRenamePlan plan) { emit PreviewReady(plan); });
}

void TReNameSession::LoadUndo() {
  RunSide(
      QStringLiteral("正在读取撤销记录"),
      [file = JournalFilePath(m_appFolder)](TProgress &) -> std::optional<TRenameJournal> {
        TRenameJournal journal;
        // A journal without moves is treated like a missing one.
        if (!TRenameJournal::Load(file, journal) || journal.moves.isEmpty())
          return std::nullopt;
        return journal;
      },
      [this](std::optional<TRenameJournal> journal) {
        if (!journal) {
          ShowInfo(QStringLiteral("没有可撤销的操作"));
          return;
        }
        emit UndoReady(*journal);
      });
}

void TReNameSession::Undo(const TRenameJournal &journal) {
  RunSide(
      QStringLiteral("正在撤销"),
      [file = JournalFilePath(m_appFolder),
       total = int(journal.moves.size())](TProgress &progress) {
        // The journal passed in gives just the total for the progress text; UndoLast() is handed
        // the file's path and not these moves.
        progress.Total = total;
        TRenamePlan plan;
        UndoLast(file, plan, progress.Reporter());
        return plan;
      },
      [this](TRenamePlan plan) {
        const QString info = QStringLiteral("完成撤销：") + plan.CountsText(QStringLiteral("恢复"));
        ReadFolder([this, info] { ShowInfo(info); });
      });
}

// ---------------------------------------------------------------- start and drives

TReNameSession::TStart TReNameSession::StartFolderFor(const QString &startFolder) {
  // The three values are the folder to list, the requested folder if it is missing, and the
  // nearest existing one to show in its place.
  if (startFolder.isEmpty())
    return {WithSlash(plat::AbsoluteName(QStringLiteral("."))), {}, {}};
  if (plat::IsFolder(startFolder))
    return {WithSlash(plat::AbsoluteName(startFolder)), {}, {}};
  // Listing another folder instead would let "重命名" act on files the user
  // never chose: the nearest folder that is there is only shown.
  QString near = plat::AbsoluteName(startFolder);
  // With just "/a" present, "/a/b/c" is cut to "/a/b" and then "/a". The minimum of one character
  // keeps the "/" when the last slash is the first character, and a length of 1 ends the loop.
  while (near.size() > 1 && !plat::IsFolder(near))
    near = near.left(std::max<qsizetype>(1, near.lastIndexOf(u'/')));
  return {{}, startFolder, WithSlash(near)};
}

QStringList TReNameSession::DriveRoots() {
  QStringList roots{QStringLiteral("/")};
  for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
    const QString root = volume.rootPath();
    if (!volume.isValid() || !volume.isReady() || IsPseudoFileSystem(volume.fileSystemType()))
      continue;
    // Compared with the slash added, so "/" and a second volume mounted at the same place are not
    // listed twice.
    if (plat::IsFolder(root) && !roots.contains(WithSlash(root)))
      roots.append(WithSlash(root));
  }
  // Puts "/" first, since every root begins with it; DriveIndexOf() falls back to that row.
  roots.sort();
  return roots;
}

int TReNameSession::DriveIndexOf(const QString &path, const QStringList &drives) {
  // The longest matching root wins: for "/mnt/usb/x" both "/" and "/mnt/usb/" match, and the
  // second is taken. Without a match, or with an empty list, the result is 0.
  int best = 0;
  for (int i = 0; i < drives.size(); ++i)
    if (path.startsWith(drives[i]) && drives[i].size() > drives.value(best).size())
      best = i;
  return best;
}
