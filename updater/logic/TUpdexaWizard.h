// The course of the update wizard: which page shows, what the forward button
// does next, whether a step runs. It runs the check, the download and the
// installation, and reports everything the window shows by signals; the
// window only passes on the user's clicks and answers.
#pragma once

#include "TAppSettings.h"
#include "TTransfer.h"
#include "TUpdateCheck.h"
#include "TUpdater.h"
#include "TWizardStep.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

// One row of the file list as the wizard shows it after a check.
struct TFileRow {
  QString FileName, Date, Version, LocalState, UpdateState;
  QString Tip; // why a refused row is refused (empty otherwise)
  TStateImage Image = siPending;
};

// Every bound of the wizard's steps, so that tests can make them short.
struct TUpdexaTimeouts {
  int CheckSeconds = TUpdateCheck::kCheckSeconds; // the whole check
  int ConnectMs = 10000;                          // a transfer's connect time-out
  int IdleSeconds = 10;                           // a try that receives nothing for this long ends
  int EndGraceMs = 3000;          // running programs asked to end are forced after this
  int LowSpeedSeconds = 30;       // a try below the floor for this long ends
  int LowSpeedBytes = 1024;       // the floor, bytes a second
  int FileDeadlineBaseMs = 60000; // a file's deadline: this plus its size at the floor
};

class TUpdexaWizard : public QObject {
  Q_OBJECT
public:
  // appFolder is Updexa's folder (ending in "/"): "App.ini", the update list
  // and the "Update" download folder live there.
  explicit TUpdexaWizard(const QString &appFolder, QObject *parent = nullptr);
  ~TUpdexaWizard() override;

  // On the side: finishes or undoes an installation a killed run left (its
  // journal in "Update"), reads "App.ini" and removes a list (and
  // signature) an earlier run left, so that none is ever used. Busy until
  // settingsLoaded.
  void LoadSettings();
  const TAppSettings &Settings() const { return m_settings; }
  // The servers as lstServer lists them, and the address edtServer shows
  // for one (without credentials; empty for a row that is not listed).
  QStringList ServerNames() const;
  QString ServerShown(int row) const;
  void SetTimeouts(const TUpdexaTimeouts &timeouts);

  TWizardPage Page() const { return m_page; }
  TWizardStep Step() const { return m_step; }
  bool Busy() const { return m_busy; } // a check, download or installation runs
  bool BackEnabled() const { return m_backEnabled && !m_busy; }

  // The user's acts. Next is the forward button, with the chosen server row
  // (-1 for none) and the text edtServer shows.
  void Next(int serverRow, const QString &shownServer);
  void Back();     // btnPre
  void ShowLog();  // btnViewUpdateLog
  void ShowHelp(); // btnHelp
  void PageChangedByUser(int page);

  // Whether leaving now asks "尚未更新完毕，要退出吗？" first.
  bool AsksBeforeClose() const;
  // The user leaves (after a Yes, or when nothing was asked): true when the
  // window may close now; otherwise the running step is ended and
  // closeWanted follows once it has.
  bool Leave();
  // The user's answer to "软件更新成功.是否继续更新数据库？".
  void DatabaseAnswer(bool yes);

  // What the steps counted, as the window's fields did.
  int DownloadedCount() const { return m_downloadedCount; }
  int UpdatedCount() const { return m_updatedCount; }
  QString CurrentFile() const { return m_currentFile; }

signals:
  void settingsLoaded();             // Settings and ServerNames hold what "App.ini" says
  void stateChanged();               // Page, Step, Busy or BackEnabled changed
  void message(const QString &text); // for a message box
  void logLine(const QString &text);
  void statusText(const QString &text);
  void currentVersionShown(const QString &version);                     // lblCurVer
  void latestVersionShown(const QString &version, const QString &date); // lblLastVer, lblLastDate
  void gaugesReset();
  // The file list: emptied, its first row set to a message, its layout
  // (message mode shows only the first column), filled with the rows of a
  // check, one row's state changed.
  void listCleared();
  void messageRow(const QString &text, TStateImage image);
  void listLayout(bool messageMode);
  void rowsListed(const QList<TFileRow> &rows);
  void rowState(int row, TStateImage image, const QString &updateStateText);
  void totalProgress(int position, int maximum);
  void analyseProgress(int count, int current);
  // The transfer of the running step.
  void transferBegin(TTransfer::TWorkMode mode, qint64 countMax);
  void transferProgress(TTransfer::TWorkMode mode, qint64 count);
  void transferEnd(TTransfer::TWorkMode mode);
  void transferStatus(int status, const QString &text);
  void transferTry(int n, int maxTries);
  void transferTryFailed(int n, const QString &why);
  // No key is trusted: KeylessWarning() shows on the progress page.
  void keylessShown(bool keyless);
  // The updated program was started again: the wizard stays above it until
  // the user leaves.
  void stayAbove();
  // Complete, and a database update program is there: ask the user.
  void askDatabase();
  void closeWanted();

private:
  void SettingsRead(const TAppSettings &settings, const QStringList &log);
  void ConnectTransfer(TTransfer &transfer);
  void SetTransferBounds(TTransfer &transfer) const;
  void BeginStep();
  void EndStep();
  void SetPage(TWizardPage page);
  void SetStep(TWizardStep step);
  void ShowAside(TWizardPage page); // the log or the help page
  // false when no server is chosen (and said so); else the check runs.
  bool CheckUpdates(bool recheck, int serverRow, const QString &shownServer);
  void CheckEnded(bool recheck, const TCheckResult &result);
  void DownloadUpdates();
  void DownloadEnded(const TDownloadResult &result);
  void InstallUpdates();
  void InstallEnded(const TInstallResult &result);

  QString m_appFolder;
  TAppSettings m_settings;
  TUpdexaTimeouts m_timeouts;
  std::unique_ptr<TUpdateCheck> m_check;
  std::unique_ptr<TUpdater> m_updater; // once the settings are read
  TSideJob m_loadJob;
  TSharedUpdateList m_list; // the entries of the last check, in row order

  TWizardPage m_page = wpServer;
  TWizardStep m_step = TWizardStep::wsNext;
  bool m_busy = false;
  bool m_backEnabled = false;
  bool m_closeAfterStep = false;         // the user chose to leave during a step
  QString m_latestVersion, m_latestDate; // of the AppMainExe entry, as the labels show them
  int m_downloadedCount = 0;
  int m_updatedCount = 0;
  QString m_currentFile;
};
