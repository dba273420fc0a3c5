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

// State image numbers of the wizard's file list.
enum TStateImage { siPending = 0, siDone = 1, siFailed = 2, siCurrent = 3 };

// The "更新状态" text of a row the safety rules refused: "拒绝".
QString RefusedStateText();
// The row image after a check: 0, 3 when current, 1 when already downloaded.
int CheckRowImage(const TUpdateFile &entry);
// The entry whose FileName is appMainExe (ASCII case-insensitive) or nullptr;
// it supplies the newest version and date labels.
const TUpdateFile *FindAppEntry(const TUpdateList &list, const QString &appMainExe);

// What InstallUpdates reports to the window.
struct TInstallResult {
  bool Complete = false;       // every row current: caption "退出"; else "完成更新" and the
                               // message "某些文件未更新成功" (already logged)
  bool VersionWritten = false; // lastVersion recorded as [Version] App
  bool AppStarted = false;     // AppMainExe restarted (StartAfterUpdate)
  bool AskDatabase = false;    // complete and UpdateDB exists: ask
                            // "软件更新成功.是否继续更新数据库？"; unless No, call
                            // StartDatabaseUpdater() and close the window
};

// Runs on the calling (window) thread; the transfer's progress events pump the
// event loop. Rows are the wizard's list rows in order (entries not owned).
// Every step reports through the signals; the window only shows them.
class TUpdater : public QObject {
  Q_OBJECT
public:
  explicit TUpdater(const TAppSettings &settings, QObject *parent = nullptr);

  const TAppSettings &Settings() const { return FSettings; }
  // The transfer used for the files; connect the progress handlers once.
  TTransfer *Transfer() { return &FTransfer; }

  // Fetches every row that is neither current nor downloaded into its
  // TempFile, checks size (and SHA-256 when listed); true when every row
  // counts as downloaded (caption "完成更新"), false otherwise ("下载更新").
  bool DownloadUpdates(const QList<TUpdateFile *> &rows);
  // Ends this user's running AppMainExe and UpdateDB of BaseFolder (asked
  // first, forced after a few seconds), installs the downloaded rows, and on a
  // complete update records lastVersion (when not empty) and restarts
  // AppMainExe when StartAfterUpdate is set.
  TInstallResult InstallUpdates(const QList<TUpdateFile *> &rows, const QString &lastVersion);
  // Starts BaseFolder + UpdateDB with the single parameter "-s".
  bool StartDatabaseUpdater();

  // Ends the running step cleanly: the transfer stops, no further rows are
  // fetched. The step then returns false / an incomplete result.
  void Cancel();
  bool Busy() const { return FBusy; }

  int DownloadedCount = 0;
  int UpdatedCount = 0;

signals:
  void logLine(const QString &text); // one line for the update log
  // A row changed: its state image and its "更新状态" text.
  void rowState(int row, int image, const QString &updateStateText);
  void totalProgress(int position, int maximum); // pbTotal
  void currentFile(const QString &fileName);     // empty when the step ends

private:
  enum TInstallOutcome { ioFailed, ioDone, ioUnknownType };
  TInstallOutcome InstallOne(TUpdateFile &entry, QString &why);
  bool MayInstall(const TUpdateFile &entry, const QString &file, QString &why) const;
  void EndRunningPrograms();
  TAppSettings FSettings;
  TTransfer FTransfer;
  bool FBusy = false;
  bool FCancelled = false;
};
