// The two working steps of the wizard: downloading the listed files into
// "Update" and installing them by their update type.
#pragma once

#include "TAppSettings.h"
#include "TTransfer.h"
#include "TUpdateFile.h"
#include "TXMLAnalyse.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// State image numbers of the wizard's file list.
enum TStateImage { siPending = 0, siDone = 1, siFailed = 2, siCurrent = 3 };

// The "更新状态" text of a row the safety rules refused: "拒绝".
QString RefusedStateText();
// The row image after a check: 0, 3 when current, 1 when already downloaded.
TStateImage CheckRowImage(const TUpdateFile &entry);
// The entry whose FileName is appMainExe (ASCII case-insensitive) or nullptr;
// it supplies the newest version and date labels.
const TUpdateFile *FindAppEntry(const TUpdateList &list, const QString &appMainExe);

// What InstallUpdates reports to the window.
struct TInstallResult {
  bool Complete = false; // every row current and none refused
  // Every row that was not refused is current: nothing a retry could add
  // (caption "退出"; else "完成更新").
  bool AllUsableInstalled = false;
  bool VersionWritten = false; // lastVersion recorded as [Version] App
  bool AppStarted = false;     // AppMainExe restarted (StartAfterUpdate)
  bool AskDatabase = false;    // complete and UpdateDB exists: ask
                            // "软件更新成功.是否继续更新数据库？"; unless No, call
                            // StartDatabaseUpdater() and close the window
  QStringList Refused; // FileName of every refused row
  QString Message;     // for a message box when not complete (already logged)
};

// Runs on the calling (window) thread; the transfer's progress events pump the
// event loop. Rows are the wizard's list rows in order (entries not owned).
// Every step reports through the signals; the window only shows them.
class TUpdater : public QObject {
  Q_OBJECT
public:
  explicit TUpdater(const TAppSettings &settings, QObject *parent = nullptr);

  const TAppSettings &Settings() const { return m_settings; }
  // The transfer used for the files; connect the progress handlers once.
  TTransfer *Transfer() { return &m_transfer; }

  // Fetches every row that is neither current, downloaded nor refused into
  // its TempFile, checks size (and SHA-256 when listed); true when every row
  // that is not refused counts as downloaded (caption "完成更新"), false
  // otherwise ("下载更新").
  bool DownloadUpdates(const QList<TUpdateFile *> &rows);
  // Decides first, for every downloaded row, whether it can be installed
  // (digest, code rules, extraction); only when something will be put in
  // place does it end this user's running AppMainExe and UpdateDB of
  // BaseFolder (asked first, forced after a few seconds). Then installs, and
  // on a complete update records lastVersion (when not empty) and restarts
  // AppMainExe when StartAfterUpdate is set. Refused rows are skipped, and
  // make the update incomplete.
  TInstallResult InstallUpdates(const QList<TUpdateFile *> &rows, const QString &lastVersion);
  // Starts BaseFolder + UpdateDB with the single parameter "-s".
  bool StartDatabaseUpdater();

  // Ends the running step cleanly: the transfer stops, no further rows are
  // fetched. The step then returns false / an incomplete result.
  void Cancel();
  bool Busy() const { return m_busy; }
  // How long running programs asked to end get before they are forced.
  void SetEndGraceMs(int ms) { m_endGraceMs = ms; }

  int DownloadedCount = 0;
  int UpdatedCount = 0;

signals:
  void logLine(const QString &text); // one line for the update log
  // A row changed: its state image and its "更新状态" text.
  void rowState(int row, TStateImage image, const QString &updateStateText);
  void totalProgress(int position, int maximum); // pbTotal
  void currentFile(const QString &fileName);     // empty when the step ends

private:
  // Everything short of touching the program folder, for an entry of a known
  // type: the file to put in place (empty for database files, which stay in
  // "Update").
  TResult<QString> Prepare(TUpdateFile &entry);
  // Puts source in place as the entry's LocalFile, then runs or registers it.
  TStatus PutInPlace(TUpdateFile &entry, const QString &source);
  TStatus MayInstall(const TUpdateFile &entry, const QString &file) const;
  void EndRunningPrograms();
  TAppSettings m_settings;
  TTransfer m_transfer;
  bool m_busy = false;
  bool m_cancelled = false;
  int m_endGraceMs = 3000;
};
