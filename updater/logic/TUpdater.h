// The two working steps of the wizard: downloading the listed files into
// "Update" and installing them by their update type.
#pragma once

#include "TAppSettings.h"
#include "TTransfer.h"
#include "TUpdateFile.h"
#include "TXMLAnalyse.h"

#include <QList>
#include <QObject>
#include <QPointer>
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

// What the download step reports.
struct TDownloadResult {
  // Every row that is not refused counts as downloaded (caption "完成更新";
  // else "下载更新").
  bool All = false;
  int DownloadedCount = 0;
};

// What the installation step reports.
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
  int UpdatedCount = 0;
  QStringList Refused; // FileName of every refused row
  QString Message;     // for a message box when not complete (already logged)
};

class TUpdater;

// The updater's settings and its way back, for the steps run where they may
// block (see TTransferRun): what they report arrives as the TUpdater's
// signals through link. Rows are the wizard's list rows in order.
class TUpdaterRun {
public:
  TDownloadResult Download(const TWorkLink &link, TUpdateList &rows) const;
  TInstallResult Install(const TWorkLink &link, TUpdateList &rows,
                         const QString &lastVersion) const;

private:
  friend class TUpdater;
  TAppSettings m_settings;
  TTransferRun m_transfer;
  int m_endGraceMs = 0;
  QPointer<TUpdater> m_owner;
};

// The download and the installation, each on the side: they start, the
// window thread stays free, and they end with a signal carrying their result.
class TUpdater : public QObject {
  Q_OBJECT
public:
  explicit TUpdater(const TAppSettings &settings, QObject *parent = nullptr);
  // Ends a running step; none of its signals arrive any more.
  ~TUpdater() override;

  const TAppSettings &Settings() const { return m_settings; }
  // The transfer used for the files; connect the progress handlers and set
  // its time-outs once.
  TTransfer *Transfer() { return &m_transfer; }
  // How long running programs asked to end get before they are forced.
  void SetEndGraceMs(int ms) { m_endGraceMs = ms; }

  // Fetches every row that is neither current, downloaded nor refused into
  // its TempFile, checks size (and SHA-256 when listed). Ends with
  // downloadFinished. rows stay with the step until it has ended.
  bool StartDownload(TSharedUpdateList rows);
  // Decides first, for every downloaded row, whether it can be installed
  // (digest, code rules, extraction); only when something will be put in
  // place does it end this user's running AppMainExe and UpdateDB of
  // BaseFolder (asked first, forced after the grace time). Then installs, and
  // on a complete update records lastVersion (when not empty) and restarts
  // AppMainExe when StartAfterUpdate is set. Refused rows are skipped, and
  // make the update incomplete. Ends with installFinished.
  bool StartInstall(TSharedUpdateList rows, const QString &lastVersion);
  // Starts BaseFolder + UpdateDB with the single parameter "-s".
  bool StartDatabaseUpdater();

  // Ends the running step cleanly: the transfer stops, no further rows are
  // fetched; the step then finishes as incomplete.
  void Cancel();
  bool Busy() const { return m_busy; }

  // For steps run where they may block (a program without a window).
  TUpdaterRun Run();

signals:
  void logLine(const QString &text); // one line for the update log
  // A row changed: its state image and its "更新状态" text.
  void rowState(int row, TStateImage image, const QString &updateStateText);
  void totalProgress(int position, int maximum); // pbTotal
  void currentFile(const QString &fileName);     // empty when the step ends
  void downloadFinished(const TDownloadResult &result);
  void installFinished(const TInstallResult &result);

private:
  // Whether a step may start now; when it may, the updater is busy with it
  // and its cancel is a fresh one.
  bool BeginStep(const TSharedUpdateList &rows);
  TAppSettings m_settings;
  TTransfer m_transfer;
  int m_endGraceMs = 3000;
  TCancelToken m_cancelled;
  TSideJob m_job;
  bool m_busy = false;
};
