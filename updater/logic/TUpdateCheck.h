// The update check: fetches a server's list, analyses it and decides what
// the wizard shows and does next. The window only shows the result.
#pragma once

#include "TAppSettings.h"
#include "TTransfer.h"
#include "TWizardStep.h"
#include "TXMLAnalyse.h"

#include <QObject>
#include <QString>
#include <memory>

enum class TCheckOutcome {
  coListFailed,  // the list could not be fetched: stay on the server page
  coReadError,   // fetched but unusable (unreadable, unsigned, refused)
  coUpToDate,    // nothing to do
  coUpdatesFound // List holds the entries to show
};

// What a check without any trusted key says, on every check.
QString KeylessWarning();

struct TCheckResult {
  TCheckOutcome Outcome = TCheckOutcome::coListFailed;
  // Entries in list order, refused ones included; shared with the steps
  // that download and install them.
  TSharedUpdateList List = std::make_shared<TUpdateList>();
  int Usable = 0;        // entries not refused: "共有 N 个可用更新"
  QString LatestVersion; // Version of the AppMainExe entry ("" when none)
  QString LatestDate;    // its date text
  QString Message;       // first row of a failure or of "up to date"
  QString LogMessage;    // the log's form of Message
  QString Detail;        // why, for the log (may be empty)
  // The list came but was refused (signature, replay, expiry): it was not
  // "下载配置文件成功".
  bool Refused = false;
  // No key is trusted: the list was not verified, only data files are
  // updated (KeylessWarning on the progress page and in the log).
  bool Keyless = false;
  // The forward button's next step after this check.
  TWizardStep NextStep() const;
};

class TUpdateCheck : public QObject {
  Q_OBJECT
public:
  // The whole check (list and signature) ends within this many seconds.
  static constexpr int kCheckSeconds = 60;

  explicit TUpdateCheck(const TAppSettings &settings, QObject *parent = nullptr);
  // Ends a running check; none of its signals arrive any more.
  ~TUpdateCheck() override;

  // The transfer of the list; connect the progress handlers to it and set
  // its time-outs before Start.
  TTransfer *Transfer() { return &m_transfer; }
  void SetCheckSeconds(int seconds) { m_checkSeconds = seconds; }

  // Checks serverURL (credentials kept for the transfer, never shown) on the
  // side: removes partial files that killed transfers left, then fetches and
  // analyses the list. Returns at once; the progress arrives by the signals
  // and the outcome by finished. One at a time: false while one runs.
  bool Start(const QString &serverURL);
  bool Busy() const { return m_busy; }
  // Ends the running check's transfer: finished then brings coListFailed.
  void Cancel() { m_transfer.Cancel(); }

signals:
  void analyse(int count, int current); // one entry analysed
  void logLine(const QString &text);    // a line for the update log
  void finished(const TCheckResult &result);

private:
  TAppSettings m_settings;
  TTransfer m_transfer;
  int m_checkSeconds = kCheckSeconds;
  TSideJob m_job;
  bool m_busy = false;
};
