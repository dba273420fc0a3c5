#include "TUpdateCheck.h"

#include "TUpdater.h"
#include "USignature.h"

#include <algorithm>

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

TCheckResult TUpdateCheck::Run(const QString &serverURL) {
  TCheckResult result;
  // Bodies of transfers that were killed never finished: nothing uses them.
  RemoveStalePartFiles(m_settings.BaseFolder, false);
  RemoveStalePartFiles(m_settings.BaseFolder + "Update/", true);

  QString server = serverURL.trimmed();
  if (!server.endsWith('/'))
    server += '/';
  m_transfer.ResetCancel();
  m_transfer.SetDeadline(QDeadlineTimer(int64_t(m_checkSeconds) * 1000));
  TXMLAnalyse analyse;
  connect(&analyse, &TXMLAnalyse::analyse, this, &TUpdateCheck::analyse);
  connect(&analyse, &TXMLAnalyse::logLine, this, &TUpdateCheck::logLine);
  analyse.Transfer = &m_transfer;
  analyse.ListFile = m_settings.ListFile();
  analyse.ListURL = m_settings.ListURL(server);
  analyse.PublicKey = DecodePublicKey(m_settings.PublicKey);
  // What an earlier check or installation of this run recorded counts too.
  const TAppSettings recorded = TAppSettings::Load(m_settings.BaseFolder);
  m_settings.ListVersion = std::max(m_settings.ListVersion, recorded.ListVersion);
  analyse.AcceptedListVersion = m_settings.ListVersion;
  analyse.AppMainExe = m_settings.AppMainExe;
  analyse.AppVersion = recorded.AppVersion;
  analyse.SetLocalPath(m_settings.BaseFolder);
  analyse.SetServerURL(server);

  const bool fetched = analyse.DownloadList();
  const bool late = m_transfer.DeadlinePassed();
  m_transfer.SetDeadline(QDeadlineTimer(QDeadlineTimer::Forever));
  if (!fetched || (late && !analyse.PublicKey.isEmpty())) {
    result.Message = result.LogMessage = QStringLiteral("下载配置文件失败");
    result.Detail = m_transfer.LastError();
    if (late)
      result.Detail = QStringLiteral("检查更新超过 %1 秒，已停止").arg(m_checkSeconds) +
                      (result.Detail.isEmpty() ? QString() : "（" + result.Detail + "）");
    return result;
  }
  TListResult list = analyse.LoadList();
  switch (list.Fault) {
  case TListFault::lfNone:
    break;
  case TListFault::lfUnsigned:
    result.Outcome = TCheckOutcome::coReadError;
    result.Message = result.LogMessage = QStringLiteral("更新列表签名无效");
    result.Detail = list.Error;
    return result;
  case TListFault::lfRefused:
    result.Outcome = TCheckOutcome::coReadError;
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
  result.List = std::move(list.Entries);
  // Remembered at once: from now on no older signed list is taken.
  if (analyse.ListVersion > m_settings.ListVersion) {
    if (const TStatus written = m_settings.WriteListVersion(analyse.ListVersion); !written)
      emit logLine(QStringLiteral("无法记录更新列表的版本：") + written.Error());
  }
  if (result.List.empty()) {
    result.Outcome = TCheckOutcome::coUpToDate;
    result.Message = result.LogMessage = QStringLiteral("你的软件现在是最新版本，不需要更新");
    return result;
  }
  result.Outcome = TCheckOutcome::coUpdatesFound;
  for (const auto &entry : result.List)
    if (entry->Refused.isEmpty())
      ++result.Usable;
  if (const TUpdateFile *app = FindAppEntry(result.List, m_settings.AppMainExe)) {
    result.LatestVersion = app->Version;
    result.LatestDate = app->DateText();
  }
  return result;
}
