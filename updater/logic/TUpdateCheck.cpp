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
    : QObject(parent), FSettings(settings) {}

TCheckResult TUpdateCheck::Run(const QString &serverURL) {
  TCheckResult result;
  // Bodies of transfers that were killed never finished: nothing uses them.
  RemoveStalePartFiles(FSettings.BaseFolder, false);
  RemoveStalePartFiles(FSettings.BaseFolder + "Update/", true);

  QString server = serverURL.trimmed();
  if (!server.endsWith('/'))
    server += '/';
  FTransfer.ResetCancel();
  FTransfer.SetDeadline(QDeadlineTimer(int64_t(FCheckSeconds) * 1000));
  TXMLAnalyse analyse;
  connect(&analyse, &TXMLAnalyse::analyse, this, &TUpdateCheck::analyse);
  connect(&analyse, &TXMLAnalyse::logLine, this, &TUpdateCheck::logLine);
  analyse.Transfer = &FTransfer;
  analyse.ListFile = FSettings.ListFile();
  analyse.ListURL = FSettings.ListURL(server);
  analyse.PublicKey = DecodePublicKey(FSettings.PublicKey);
  // What an earlier check or installation of this run recorded counts too.
  const TAppSettings recorded = TAppSettings::Load(FSettings.BaseFolder);
  FSettings.ListVersion = std::max(FSettings.ListVersion, recorded.ListVersion);
  analyse.AcceptedListVersion = FSettings.ListVersion;
  analyse.AppMainExe = FSettings.AppMainExe;
  analyse.AppVersion = recorded.AppVersion;
  analyse.SetLocalPath(FSettings.BaseFolder);
  analyse.SetServerURL(server);

  const bool fetched = analyse.DownloadList();
  const bool late = FTransfer.DeadlinePassed();
  FTransfer.SetDeadline(QDeadlineTimer(QDeadlineTimer::Forever));
  if (!fetched || (late && !analyse.PublicKey.isEmpty())) {
    result.Message = result.LogMessage = QStringLiteral("下载配置文件失败");
    result.Detail = FTransfer.LastError();
    if (late)
      result.Detail = QStringLiteral("检查更新超过 %1 秒，已停止").arg(FCheckSeconds) +
                      (result.Detail.isEmpty() ? QString() : "（" + result.Detail + "）");
    return result;
  }
  try {
    std::optional<TUpdateList> list = analyse.LoadList();
    if (!list)
      throw EAnalyseError("更新列表不存在");
    result.List = std::move(*list);
    // Remembered at once: from now on no older signed list is taken.
    if (analyse.ListVersion > FSettings.ListVersion) {
      try {
        FSettings.WriteListVersion(analyse.ListVersion);
      } catch (const std::exception &e) {
        emit logLine(QStringLiteral("无法记录更新列表的版本：") + QString::fromUtf8(e.what()));
      }
    }
  } catch (const ESignatureError &e) {
    result.Outcome = TCheckOutcome::coReadError;
    result.Message = result.LogMessage = QStringLiteral("更新列表签名无效");
    result.Detail = QString::fromUtf8(e.what());
    return result;
  } catch (const EListRefused &e) {
    result.Outcome = TCheckOutcome::coReadError;
    result.Message = result.LogMessage = QString::fromUtf8(e.what());
    return result;
  } catch (const std::exception &e) {
    result.Outcome = TCheckOutcome::coReadError;
    result.Message = QStringLiteral("从网络读取更新文件错误，请检查您的网络是否连通!");
    result.LogMessage = QStringLiteral("从网络读取更新文件错误，请检查您的网络是否连通");
    result.Detail = QString::fromUtf8(e.what());
    return result;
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
  if (const TUpdateFile *app = FindAppEntry(result.List, FSettings.AppMainExe)) {
    result.LatestVersion = app->Version;
    result.LatestDate = app->DateText();
  }
  return result;
}
