/*
 * Runs one update check on a side thread and hands its outcome back as a signal. Start copies the
 * settings and the transfer's limits into a job; RunCheck then clears stale partial files, reloads
 * the recorded settings, downloads the update list, loads it and sorts the result into an outcome
 * with messages. Log lines and progress travel back through Notify while it works, and the
 * finished result arrives last. NextStep turns that result into the wizard page to show.
 */
#include "TUpdateCheck.h"

#include "TUpdater.h"
#include "USignature.h"

#include <QPointer>
#include <algorithm>

QString KeylessWarning() {
  return QStringLiteral("未配置更新签名公钥：更新列表未经验证，只更新数据文件");
}

// Found updates lead to the download page only if at least one entry is usable: with three
// entries, all refused, Usable stays 0 and the wizard goes to its exit page.
TWizardStep TCheckResult::NextStep() const {
  switch (Outcome) {
  case TCheckOutcome::coListFailed:
    return TWizardStep::wsNext;
  case TCheckOutcome::coUpdatesFound:
    return Usable > 0 ? TWizardStep::wsDownload : TWizardStep::wsExit;
  default:
    return TWizardStep::wsExit;
  }
}

TUpdateCheck::TUpdateCheck(const TAppSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings) {}

// Cancelling the transfer sets the token that a blocked download polls, so the side work can leave
// its loop early.
TUpdateCheck::~TUpdateCheck() {
  m_transfer.Cancel();
  m_job.Cancel();
}

namespace {

// The check itself, on the side; its notes reach owner through link.
TCheckResult RunCheck(TAppSettings settings, QString server, int checkSeconds,
                      const TTransferRun &transfer, const TWorkLink &link,
                      const QPointer<TUpdateCheck> &owner) {
  TCheckResult result;
  auto log = [&](const QString &text) {
    Notify(link, owner, [text](TUpdateCheck &c) { emit c.logLine(text); });
  };
  // Bodies of transfers that were killed never finished: nothing uses them.
  RemoveStalePartFiles(settings.BaseFolder, false);
  // The path is joined without a separator, so BaseFolder has to end in a slash.
  RemoveStalePartFiles(settings.BaseFolder + "Update/", true);

  server = server.trimmed();
  if (!server.endsWith('/'))
    server += '/';
  // Every key read once per check, here on the side: what an earlier check
  // or installation of this run recorded counts too.
  const TAppSettings recorded = TAppSettings::Load(settings.BaseFolder);
  for (const QString &note : recorded.Notes)
    log(note);
  result.Keyless = recorded.Keyless();
  if (result.Keyless)
    log(KeylessWarning());
  TXMLAnalyse analyse;
  QObject::connect(&analyse, &TXMLAnalyse::analyse, [&](int count, int current) {
    Notify(link, owner, [count, current](TUpdateCheck &c) { emit c.analyse(count, current); });
  });
  QObject::connect(&analyse, &TXMLAnalyse::logLine, log);
  analyse.Transfer = transfer;
  analyse.ListFile = recorded.ListFile();
  analyse.ListURL = recorded.ListURL(server);
  analyse.Keys = recorded.Keys;
  analyse.DBList = recorded.DBList;
  // The higher version wins, so a stale copy in memory cannot lower the bar: 5 in settings and 7
  // recorded gives 7.
  settings.ListVersion = std::max(settings.ListVersion, recorded.ListVersion);
  analyse.AcceptedListVersion = settings.ListVersion;
  analyse.AppMainExe = recorded.AppMainExe;
  analyse.AppVersion = recorded.AppVersion;
  analyse.SetLocalPath(settings.BaseFolder);
  analyse.SetServerURL(server);

  const TTransferResult fetched = analyse.DownloadList(link);
  const bool late = transfer.Limits.Deadline.hasExpired();
  // With keys configured, a list that arrived after the deadline counts as failed too; without
  // keys, a fetched list is still used.
  if (!fetched || (late && !analyse.Keys.isEmpty())) {
    result.Message = result.LogMessage = QStringLiteral("下载配置文件失败");
    result.Detail = fetched.Error;
    if (late)
      result.Detail = QStringLiteral("检查更新超过 %1 秒，已停止").arg(checkSeconds) +
                      (result.Detail.isEmpty() ? QString() : "（" + result.Detail + "）");
    return result;
  }
  TListResult list = analyse.LoadList();
  switch (list.Fault) {
  case TListFault::lfNone:
    break;
  case TListFault::lfUnsigned:
    result.Outcome = TCheckOutcome::coReadError;
    result.Refused = true;
    result.Message = result.LogMessage = QStringLiteral("更新列表签名无效");
    result.Detail = list.Error;
    return result;
  case TListFault::lfRefused:
    result.Outcome = TCheckOutcome::coReadError;
    result.Refused = true;
    result.Message = result.LogMessage = list.Error;
    return result;
  case TListFault::lfMissing:
  case TListFault::lfUnreadable:
    result.Outcome = TCheckOutcome::coReadError;
    result.Message = QStringLiteral("从网络读取更新文件错误，请检查您的网络是否连通!");
    result.LogMessage = QStringLiteral("从网络读取更新文件错误，请检查您的网络是否连通");
    result.Detail = list.Error;
    return result;
  }
  *result.List = std::move(list.Entries);
  // Remembered at once: from now on no older signed list is taken.
  if (analyse.ListVersion > settings.ListVersion) {
    // A failed write is only logged, and the check goes on with the list it has.
    if (const TStatus written = settings.WriteListVersion(analyse.ListVersion); !written)
      log(QStringLiteral("无法记录更新列表的版本：") + written.Error());
  }
  if (result.List->empty()) {
    result.Outcome = TCheckOutcome::coUpToDate;
    result.Message = result.LogMessage = QStringLiteral("你的软件现在是最新版本，不需要更新");
    return result;
  }
  result.Outcome = TCheckOutcome::coUpdatesFound;
  // Refused entries stay in the list but are not counted: three entries with one refused give
  // Usable 2.
  for (const auto &entry : *result.List)
    if (entry->Refused.isEmpty())
      ++result.Usable;
  if (const TUpdateFile *app = FindAppEntry(*result.List, settings.AppMainExe)) {
    result.LatestVersion = app->Version;
    result.LatestDate = app->DateText();
  }
  return result;
}

} // namespace

bool TUpdateCheck::Start(const QString &serverURL) {
  if (m_busy)
    return false;
  m_busy = true;
  // Must come before Run, which copies the current token: after an earlier cancel, the run would
  // otherwise start out cancelled.
  m_transfer.ResetCancel();
  TTransferRun transfer = m_transfer.Run();
  // Set on the run's copy, so the limits kept in m_transfer stay as they were. The time counts
  // from here and is shared by the tries of the download.
  transfer.Limits.Deadline = QDeadlineTimer(int64_t(m_checkSeconds) * 1000);
  const TCancelToken token = NewCancelToken();
  m_job = TSideJob::Run(
      this,
      [settings = m_settings, serverURL, seconds = m_checkSeconds, transfer, token,
       owner = QPointer<TUpdateCheck>(this)](const TSideContext &side) {
        return RunCheck(settings, serverURL, seconds, transfer, TWorkLink(side, token), owner);
      },
      [this](TCheckResult result) {
        // Cleared before the signal, so a slot of finished can start another check.
        m_busy = false;
        emit finished(result);
      });
  return true;
}
