#include "TUpdater.h"

#include "TInstallJournal.h"
#include "UFile.h"
#include "UPublic.h"
#include "USignature.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// A program name from App.ini must name a file in the folder itself.
bool IsPlainName(const QString &name) {
  return !name.isEmpty() && !name.contains('/') && name != "." && name != "..";
}

// A name below folder that stays inside it (for an archive entry's FileName).
QString FileBelow(const QString &folder, const QString &name) {
  const QString n = QString(name).replace('\\', '/');
  if (n.isEmpty() || n.startsWith('/') || n.split('/').contains(".."))
    return {};
  const QString path = QDir::cleanPath(folder + n);
  return path.startsWith(QDir::cleanPath(folder) + '/') ? path : QString();
}

// Moves every file below from into the same place below to (folders made
// as needed), then removes from.
bool MergeFolder(const QString &from, const QString &to) {
  bool ok = true;
  QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString target = to + file.mid(from.size());
    ok = QDir().mkpath(QFileInfo(target).absolutePath()) && MoveFileOver(file, target) && ok;
  }
  QDir(from).removeRecursively();
  return ok;
}

} // namespace

QString RefusedStateText() {
  return QStringLiteral("拒绝");
}

TStateImage CheckRowImage(const TUpdateFile &entry) {
  TStateImage image = siPending;
  if (entry.LocalState == TUpdateFile::lsCurrent)
    image = siCurrent;
  if (entry.DownloadState == TUpdateFile::dsDone)
    image = siDone;
  return image;
}

const TUpdateFile *FindAppEntry(const TUpdateList &list, const QString &appMainExe) {
  for (const auto &e : list)
    if (AsciiUpper(e->FileName) == AsciiUpper(appMainExe))
      return e.get();
  return nullptr;
}

namespace {

// The two steps, wherever they run; what they report goes through the link
// to the updater's signals.
class TSteps {
public:
  TSteps(TAppSettings settings, const TTransferRun &transfer, int endGraceMs,
         const QPointer<TUpdater> &owner, const TWorkLink &link)
      : m_settings(std::move(settings)), m_transfer(transfer), m_endGraceMs(endGraceMs),
        m_owner(owner), m_link(link) {
    m_transfer.Limits.MaxBytes = 0; // the list gives every file's size
  }
  TDownloadResult Download(TUpdateList &rows);
  TInstallResult Install(TUpdateList &rows, const QString &lastVersion);

private:
  void Log(const QString &text) {
    Notify(m_link, m_owner, [text](TUpdater &u) { emit u.logLine(text); });
  }
  void Row(int row, TStateImage image, const QString &text) {
    Notify(m_link, m_owner, [row, image, text](TUpdater &u) { emit u.rowState(row, image, text); });
  }
  void Total(int position, int maximum) {
    Notify(m_link, m_owner,
           [position, maximum](TUpdater &u) { emit u.totalProgress(position, maximum); });
  }
  void Current(const QString &fileName) {
    Notify(m_link, m_owner, [fileName](TUpdater &u) { emit u.currentFile(fileName); });
  }
  // Everything short of touching the program folder, for an entry of a known
  // type: the file to put in place (empty for database files, which stay in
  // "Update").
  TResult<QString> Prepare(TUpdateFile &entry);
  // Gives source the mode it will have in place (that of the file it
  // replaces; code keeps its execute bits).
  TStatus Stage(TUpdateFile &entry, const QString &source);
  TStatus MayInstall(const TUpdateFile &entry, const QString &file) const;
  void EndRunningPrograms();

  TAppSettings m_settings;
  TTransferRun m_transfer;
  int m_endGraceMs;
  QPointer<TUpdater> m_owner;
  const TWorkLink &m_link;
};

TDownloadResult TSteps::Download(TUpdateList &rows) {
  TDownloadResult result;
  int &downloaded = result.DownloadedCount;
  int usable = 0;
  const int n = int(rows.size());
  Total(0, n);
  for (int i = 0; i < n && !m_link.Stop(); ++i) {
    TUpdateFile &e = *rows[size_t(i)];
    Current(e.FileName);
    if (!e.Refused.isEmpty()) {
      // Shown as refused since the check; never fetched, never counted.
      Row(i, siFailed, RefusedStateText());
      Log(e.FileName + QStringLiteral(" 已拒绝，不下载：") + e.Refused);
      Total(i + 1, n);
      continue;
    }
    ++usable;
    if (e.LocalState == TUpdateFile::lsCurrent || e.DownloadState == TUpdateFile::dsDone) {
      ++downloaded;
    } else {
      Row(i, siPending, e.DownloadStateText());
      Log(QStringLiteral("正在下载 ") + e.FileName + "...");
      QString why;
      if (!m_settings.Keyless() && e.Sha256.isEmpty())
        why = QStringLiteral("已签名的列表中缺少 SHA256");
      if (why.isEmpty() && e.FileSize < 0) // no download could ever match it
        why = QStringLiteral("列表中的文件大小 %1 无效").arg(e.FileSize);
      if (why.isEmpty()) {
        // All tries of one file end by its deadline: the floor speed over
        // its size, plus a fixed minute.
        TTransferRun transfer = m_transfer;
        transfer.Limits.Deadline = m_transfer.Limits.FileDeadline(e.FileSize);
        if (const TTransferResult got =
                transfer.Download(m_link, e.SourceURL, e.TempFile, e.FileSize);
            !got)
          why = got.Error;
        else if (FileSizeOf(e.TempFile) != e.FileSize)
          why = QStringLiteral("文件大小不符");
        else if (!e.Sha256.isEmpty() && FileSha256(e.TempFile) != e.Sha256) {
          // A file that fails its digest must not count as downloaded later.
          QFile::remove(e.TempFile);
          why = QStringLiteral("SHA-256 校验不符，已删除下载的文件");
        }
      }
      if (why.isEmpty()) {
        e.DownloadState = TUpdateFile::dsDone;
        ++downloaded;
      } else {
        e.DownloadState = TUpdateFile::dsFailed;
      }
      if (e.DownloadState == TUpdateFile::dsFailed) {
        Row(i, siFailed, e.DownloadStateText());
        Log(e.FileName + QStringLiteral(" 下载失败"));
        Log(QStringLiteral("    ") + why);
      } else {
        Row(i, siDone, e.DownloadStateText());
        Log(e.FileName + QStringLiteral(" 下载完成"));
      }
      Total(i + 1, n);
      continue;
    }
    Row(i, siDone, e.DownloadStateText());
    if (e.LocalState == TUpdateFile::lsCurrent)
      Log(e.FileName + QStringLiteral(" 无须下载"));
    else
      Log(e.FileName + QStringLiteral(" 下载完成"));
    Total(i + 1, n);
  }
  Total(0, n);
  Current(QString());
  result.All = usable > 0 && downloaded == usable && !m_link.Stop();
  Log(result.All ? QStringLiteral("所有文件均下载完成")
                 : QStringLiteral("有部分文件下载失败,请重新下载"));
  return result;
}

void TSteps::EndRunningPrograms() {
  // Only the copies in this folder, and only this user's (KillProcessByPath).
  for (const QString &name : {m_settings.AppMainExe, m_settings.UpdateDB})
    if (IsPlainName(name))
      KillProcessByPath(m_settings.BaseFolder + name, m_endGraceMs);
}

TStatus TSteps::MayInstall(const TUpdateFile &e, const QString &file) const {
  if (!m_settings.Keyless())
    return {}; // the signed list vouches for the file (its digest was checked)
  // The check refused every entry it could tell is code; what only the
  // bytes show is refused here, before anything is put in place.
  if (LooksLikeCode(file) || LooksLikeCode(e.LocalFile))
    return TFailure{QStringLiteral("下载的文件是可执行程序或脚本，未配置更新签名公钥时不安装")};
  return {};
}

TResult<QString> TSteps::Prepare(TUpdateFile &e) {
  if (!m_settings.Keyless() && e.Sha256.isEmpty())
    return TFailure{QStringLiteral("已签名的列表中缺少 SHA256")};
  QString source;
  const bool zip = e.UpdateType == TUpdateType::utZip;
  const bool unpackedBefore = zip && !e.Extracted.isEmpty() && !QFileInfo::exists(e.TempFile) &&
                              QFileInfo(e.Extracted).isFile();
  if (unpackedBefore) {
    source = e.Extracted; // the archive was checked and extracted by an earlier try
  } else {
    // The file may have lain in "Update" since an earlier run: check it now.
    if (!e.Sha256.isEmpty() && FileSha256(e.TempFile) != e.Sha256) {
      QFile::remove(e.TempFile);
      return TFailure{QStringLiteral("SHA-256 校验不符，已删除下载的文件")};
    }
    if (IsDatabaseType(e.UpdateType))
      return QString(); // left in "Update" for the database update program
    source = e.TempFile;
  }
  if (zip && !unpackedBefore) {
    // The archive often carries the name of the file it holds: set it aside
    // so the extraction cannot write over the archive being read.
    const QString folder = FolderOf(e.TempFile);
    const QString archive = folder + "." + FileNameOf(e.TempFile) + ".unzip";
    QFile::remove(archive);
    if (!QFile::rename(e.TempFile, archive))
      return TFailure{QStringLiteral("无法读取下载的压缩包")};
    // An update unpacks to what it needs, not to whatever fills the disk.
    TUnzipLimits limits;
    limits.RatioFrom = 16 << 20;
    limits.MaxRatio = 200;
    limits.KeepFreeBytes = int64_t(256) << 20;
    // Into a folder of its own first: an archive refused part-way leaves
    // nothing of it in "Update".
    QTemporaryDir unpacked(folder + ".unzip-XXXXXX");
    QString zipWhy;
    if (!unpacked.isValid() || !UnzipAll(unpacked.path() + '/', archive, limits, &zipWhy)) {
      if (!unpacked.isValid() || zipWhy.contains(QStringLiteral("磁盘剩余空间"))) {
        // Not the archive's fault: kept for another try, as downloaded.
        MoveFileOver(archive, e.TempFile);
        return TFailure{zipWhy.isEmpty() ? QStringLiteral("无法解压到下载文件夹") : zipWhy};
      }
      QFile::remove(archive);
      e.Refused = zipWhy.isEmpty()
                      ? QStringLiteral("压缩包无法完整解压（含有不安全的条目或已损坏），已删除")
                      : QStringLiteral("压缩包被拒绝，已删除：") + zipWhy;
      return TFailure{e.Refused};
    }
    unpacked.setAutoRemove(false);
    if (!MergeFolder(unpacked.path() + '/', folder)) {
      QFile::remove(archive);
      return TFailure{QStringLiteral("无法把解压的文件放入下载文件夹")};
    }
    QFile::remove(archive);
    // The extracted file lies where the extraction put it: the download folder.
    source = FileBelow(folder, e.FileName);
    if (source.isEmpty())
      return TFailure{QStringLiteral("文件名“%1”超出下载文件夹").arg(e.FileName)};
    e.Extracted = source;
  }
  if (!QFileInfo(source).isFile())
    return TFailure{QStringLiteral("下载的文件不存在：%1").arg(FileNameOf(source))};
  if (const TStatus may = MayInstall(e, source); !may) {
    e.Refused = may.Error();
    return TFailure{may.Error()};
  }
  return source;
}

TStatus TSteps::Stage(TUpdateFile &e, const QString &source) {
  // The new file takes the mode of the one it replaces (a private file stays
  // private; never set-uid or set-gid); a new file keeps the usual mode.
  // Code keeps (or gets) its execute bits, so a replaced program still starts.
  const QByteArray sourceName = QFile::encodeName(source);
  struct stat st {};
  if (::stat(sourceName.constData(), &st) != 0)
    return TFailure{QStringLiteral("下载的文件不存在：%1").arg(FileNameOf(source))};
  mode_t mode = st.st_mode & 0777;
  struct stat old {};
  if (::lstat(QFile::encodeName(e.LocalFile).constData(), &old) == 0 && S_ISREG(old.st_mode))
    mode = old.st_mode & 0777;
  // (a folder in the way has execute bits too: it says nothing of the file)
  const bool replacesProgram = S_ISREG(old.st_mode) && (old.st_mode & 0111) != 0;
  const bool executable =
      e.UpdateType == TUpdateType::utCopyRun || replacesProgram || LooksLikeCode(source);
  if (executable && (mode & 0111) == 0)
    mode |= (mode & 0444) >> 2; // execute wherever it may be read
  if (mode != (st.st_mode & 07777) && ::chmod(sourceName.constData(), mode) != 0)
    return TFailure{QStringLiteral("无法设置文件权限")};
  if (!e.LocalFile.startsWith(m_settings.BaseFolder) || !source.startsWith(m_settings.BaseFolder))
    return TFailure{QStringLiteral("目标路径“%1”超出程序文件夹").arg(e.LocalFile)};
  return {};
}

TInstallResult TSteps::Install(TUpdateList &rows, const QString &lastVersion) {
  TInstallResult result;
  int &updated = result.UpdatedCount;
  int usable = 0;
  const int n = int(rows.size());
  auto done = [&](int i, TUpdateFile &e) {
    ++updated;
    e.LocalState = TUpdateFile::lsCurrent;
    Row(i, siDone, QStringLiteral("更新完成"));
    Log(e.FileName + QStringLiteral(" 更新完成"));
  };
  // A run killed part-way and not yet recovered by a start: first that.
  for (const QString &line :
       TInstallJournal::Recover(m_settings.BaseFolder,
                                [this](const QString &v) { return m_settings.WriteAppVersion(v); }))
    Log(line);
  // Every file of the run is checked and staged first, touching nothing of
  // the program; then all are put in place, or none.
  struct TReady {
    int Row;
    QString Source;
  };
  QList<TReady> ready;
  QList<int> run;      // the rows this run installs
  QList<int> database; // database files: they stay in "Update"
  QString failedFile, failedWhy;
  auto fail = [&](const TUpdateFile &e, const QString &why) {
    Log(e.FileName + QStringLiteral(" 更新失败"));
    Log(QStringLiteral("    ") + why);
    if (failedFile.isEmpty()) {
      failedFile = e.FileName;
      failedWhy = why;
    }
  };
  for (int i = 0; i < n; ++i) {
    TUpdateFile &e = *rows[size_t(i)];
    if (!e.Refused.isEmpty()) {
      result.Refused << e.FileName;
      Row(i, siFailed, RefusedStateText());
      continue;
    }
    ++usable;
    if (e.LocalState == TUpdateFile::lsCurrent) {
      ++updated;
      continue;
    }
    if (m_link.Stop()) {
      fail(e, QStringLiteral("已取消"));
      continue;
    }
    if (e.DownloadState != TUpdateFile::dsDone) {
      fail(e, QStringLiteral("文件没有下载完成"));
      continue;
    }
    if (!IsKnownType(e.UpdateType)) {
      // Nothing to do for it: the row keeps its texts and images.
      fail(e, QStringLiteral("未知的更新类型 %1").arg(int(e.UpdateType)));
      continue;
    }
    run << i;
    TResult<QString> source = Prepare(e);
    if (source && !source->isEmpty())
      if (const TStatus staged = Stage(e, *source); !staged)
        source = TFailure{staged.Error()};
    if (!source && !e.Refused.isEmpty()) {
      // What only the downloaded bytes show: refused as the check refuses,
      // the rest of the run goes on without it.
      run.removeLast();
      --usable;
      result.Refused << e.FileName;
      Row(i, siFailed, RefusedStateText());
      Log(QStringLiteral("拒绝 %1：%2").arg(e.FileName, e.Refused));
    } else if (!source)
      fail(e, source.Error());
    else if (source->isEmpty())
      database << i;
    else
      ready.append({i, *source});
  }
  const bool complete =
      failedFile.isEmpty() && updated + int(run.size()) == usable && result.Refused.isEmpty();
  QString version = complete ? lastVersion : QString();
  if (!version.isEmpty() && !m_settings.Keyless() &&
      CompareVersionText(version, m_settings.AppVersion) < 0) {
    // A signed update never records a lower version than the installed one.
    Log(QStringLiteral("版本 %1 低于已安装的版本 %2，版本号未改")
            .arg(version, m_settings.AppVersion));
    version.clear();
  }

  TInstallJournal journal(m_settings.BaseFolder);
  journal.Version = version;
  const qsizetype base = m_settings.BaseFolder.size();
  for (const TReady &r : ready)
    journal.Add(rows[size_t(r.Row)]->LocalFile.mid(base), r.Source.mid(base));
  auto undo = [&](const TUpdateFile &e, const QString &why) {
    fail(e, why);
    if (const TStatus undone = journal.Undo(); !undone)
      Log(undone.Error());
  };
  // Only an update that will be installed ends the running program.
  if (failedFile.isEmpty() && !ready.isEmpty()) {
    EndRunningPrograms();
    if (const TStatus written = journal.Write(TInstallJournal::jsPlacing); !written)
      fail(*rows[size_t(ready.first().Row)], written.Error());
    for (qsizetype k = 0; k < ready.size() && failedFile.isEmpty(); ++k)
      if (const TStatus placed = journal.Place(journal.Items()[k]); !placed)
        undo(*rows[size_t(ready[k].Row)], placed.Error());
    // Registrations once every file is in place: one that fails undoes all.
    for (qsizetype k = 0; k < ready.size() && failedFile.isEmpty(); ++k) {
      const TUpdateFile &e = *rows[size_t(ready[k].Row)];
      if (e.UpdateType == TUpdateType::utCopyRegister && !RegisterComServer(e.LocalFile))
        undo(e, QStringLiteral("注册失败"));
    }
    if (failedFile.isEmpty())
      if (const TStatus written = journal.Write(TInstallJournal::jsPlaced); !written)
        undo(*rows[size_t(ready.first().Row)], written.Error());
  }
  if (!failedFile.isEmpty()) {
    for (int i : run)
      Row(i, siFailed, QStringLiteral("更新失败"));
    result.Message = QStringLiteral("某些文件未更新成功\n已恢复原来的文件\n") + failedFile +
                     QStringLiteral("：") + failedWhy;
    Log(QStringLiteral("某些文件未更新成功"));
    Log(QStringLiteral("已恢复原来的文件"));
    return result;
  }
  // The run is in place: the version first, then the old files go.
  if (!version.isEmpty()) {
    if (const TStatus written = m_settings.WriteAppVersion(version); written)
      result.VersionWritten = true;
    else
      Log(QStringLiteral("无法写入版本号：") + written.Error());
  }
  journal.Finish();
  for (int i : run)
    done(i, *rows[size_t(i)]);
  for (const TReady &r : ready) {
    TUpdateFile &e = *rows[size_t(r.Row)];
    e.Extracted.clear();
    if (e.UpdateType == TUpdateType::utCopyRun &&
        !LaunchFile(e.LocalFile, e.CmdLine, QString(), true))
      Log(QStringLiteral("    无法运行 ") + e.FileName);
  }

  result.AllUsableInstalled = updated == usable;
  result.Complete = result.AllUsableInstalled && result.Refused.isEmpty();
  const QString refusedText =
      QStringLiteral("以下文件被拒绝，未更新：") + result.Refused.join(QStringLiteral("、"));
  if (result.Complete) {
    Log(QStringLiteral("所有文件均更新成功"));
    if (m_settings.StartAfterUpdate && IsPlainName(m_settings.AppMainExe))
      result.AppStarted =
          LaunchFile(m_settings.BaseFolder + m_settings.AppMainExe, QString(), QString(), true);
    result.AskDatabase = IsPlainName(m_settings.UpdateDB) &&
                         QFileInfo(m_settings.BaseFolder + m_settings.UpdateDB).isFile();
  } else {
    // The rest is in place, but this is not the release the list describes:
    // no version written, nothing restarted.
    result.Message = refusedText;
    Log(refusedText);
  }
  return result;
}

} // namespace

TDownloadResult TUpdaterRun::Download(const TWorkLink &link, TUpdateList &rows) const {
  return TSteps(m_settings, m_transfer, m_endGraceMs, m_owner, link).Download(rows);
}

TInstallResult TUpdaterRun::Install(const TWorkLink &link, TUpdateList &rows,
                                    const QString &lastVersion) const {
  return TSteps(m_settings, m_transfer, m_endGraceMs, m_owner, link).Install(rows, lastVersion);
}

TUpdater::TUpdater(const TAppSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_cancelled(NewCancelToken()) {}

TUpdater::~TUpdater() {
  Cancel();
  m_job.Cancel();
}

TUpdaterRun TUpdater::Run() {
  TUpdaterRun run;
  run.m_settings = m_settings;
  run.m_transfer = m_transfer.Run();
  run.m_endGraceMs = m_endGraceMs;
  run.m_owner = this;
  return run;
}

void TUpdater::Cancel() {
  m_cancelled->store(true);
  m_transfer.Cancel();
}

bool TUpdater::BeginStep(const TSharedUpdateList &rows) {
  if (m_busy || !rows)
    return false;
  m_busy = true;
  m_cancelled = NewCancelToken();
  m_transfer.ResetCancel();
  return true;
}

bool TUpdater::StartDownload(TSharedUpdateList rows) {
  if (!BeginStep(rows))
    return false;
  m_job = TSideJob::Run(
      this,
      [run = Run(), token = m_cancelled, rows](const TSideContext &side) {
        return run.Download(TWorkLink(side, token), *rows);
      },
      [this](TDownloadResult result) {
        m_busy = false;
        emit downloadFinished(result);
      });
  return true;
}

bool TUpdater::StartInstall(TSharedUpdateList rows, const QString &lastVersion) {
  if (!BeginStep(rows))
    return false;
  m_job = TSideJob::Run(
      this,
      [run = Run(), token = m_cancelled, rows, lastVersion](const TSideContext &side) {
        return run.Install(TWorkLink(side, token), *rows, lastVersion);
      },
      [this, lastVersion](TInstallResult result) {
        m_busy = false;
        if (result.VersionWritten)
          m_settings.AppVersion = lastVersion; // what the next installation compares with
        emit installFinished(result);
      });
  return true;
}

bool TUpdater::StartDatabaseUpdater() {
  if (!IsPlainName(m_settings.UpdateDB))
    return false;
  return LaunchFile(m_settings.BaseFolder + m_settings.UpdateDB, QStringLiteral("-s"), QString(),
                    true);
}
