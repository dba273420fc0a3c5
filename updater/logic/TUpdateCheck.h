// The update check: fetches a server's list, analyses it and decides what
// the wizard shows and does next. The window only shows the result.
#pragma once

#include "TAppSettings.h"
#include "TTransfer.h"
#include "TWizardStep.h"
#include "TXMLAnalyse.h"

#include <QObject>
#include <QString>

enum class TCheckOutcome {
  coListFailed,  // the list could not be fetched: stay on the server page
  coReadError,   // fetched but unusable (unreadable, unsigned, refused)
  coUpToDate,    // nothing to do
  coUpdatesFound // List holds the entries to show
};

struct TCheckResult {
  TCheckOutcome Outcome = TCheckOutcome::coListFailed;
  TUpdateList List;      // entries in list order, refused ones included
  int Usable = 0;        // entries not refused: "共有 N 个可用更新"
  QString LatestVersion; // Version of the AppMainExe entry ("" when none)
  QString LatestDate;    // its date text
  QString Message;       // first row of a failure or of "up to date"
  QString LogMessage;    // the log's form of Message
  QString Detail;        // why, for the log (may be empty)
  // The forward button's next step after this check.
  TWizardStep NextStep() const;
};

class TUpdateCheck : public QObject {
  Q_OBJECT
public:
  // The whole check (list and signature) ends within this many seconds.
  static constexpr int kCheckSeconds = 60;

  explicit TUpdateCheck(const TAppSettings &settings, QObject *parent = nullptr);

  // The transfer of the list; connect the progress handlers to it.
  TTransfer *Transfer() { return &m_transfer; }
  void SetCheckSeconds(int seconds) { m_checkSeconds = seconds; }

  // Checks serverURL (credentials kept for the transfer, never shown).
  // Removes partial files that killed transfers left, then fetches and
  // analyses the list. Returns when done; the event loop runs meanwhile.
  TCheckResult Run(const QString &serverURL);
  // Ends a running check: its transfer stops and Run returns coListFailed.
  void Cancel() { m_transfer.Cancel(); }

signals:
  void analyse(int count, int current); // one entry analysed
  void logLine(const QString &text);    // a line for the update log

private:
  TAppSettings m_settings;
  TTransfer m_transfer;
  int m_checkSeconds = kCheckSeconds;
};
