#include "TUpdexaWizard.h"

#include "TInstallJournal.h"

#include <QFile>
#include <QMetaObject>

TUpdexaWizard::TUpdexaWizard(const QString &appFolder, QObject *parent)
    : QObject(parent), m_appFolder(appFolder.endsWith('/') ? appFolder : appFolder + '/'),
      m_list(std::make_shared<TUpdateList>()) {}

TUpdexaWizard::~TUpdexaWizard() = default;

namespace {
// What the start reads and repairs on the side.
struct TStartRead {
  QStringList Log;
  TAppSettings Settings;
};
} // namespace

void TUpdexaWizard::LoadSettings() {
  BeginStep();
  // On the side: the journal's recovery and "App.ini" touch the disk, and
  // nothing of them may hold the window.
  m_loadJob = TSideJob::Run(
      this,
      [folder = m_appFolder](const TSideContext &) {
        TStartRead read;
        // A run killed part-way leaves the old files or the new ones, never a mix.
        read.Log = TInstallJournal::Recover(folder, [&folder](const QString &version) {
          return TAppSettings::Load(folder).WriteAppVersion(version);
        });
        read.Settings = TAppSettings::Load(folder);
        read.Log += read.Settings.Notes;
        // No list (or signature) of an earlier run is ever used.
        const QString list = read.Settings.ListFile();
        QFile::remove(list);
        QFile::remove(list + QStringLiteral(".sig"));
        return read;
      },
      [this](TStartRead read) { SettingsRead(read.Settings, read.Log); });
}

void TUpdexaWizard::SettingsRead(const TAppSettings &settings, const QStringList &log) {
  m_settings = settings;
  for (const QString &line : log)
    emit logLine(line);
  m_list = std::make_shared<TUpdateList>();
  m_updater = std::make_unique<TUpdater>(m_settings);
  m_updater->SetEndGraceMs(m_timeouts.EndGraceMs);
  SetTransferBounds(*m_updater->Transfer());
  ConnectTransfer(*m_updater->Transfer());
  connect(m_updater.get(), &TUpdater::logLine, this, &TUpdexaWizard::logLine);
  connect(m_updater.get(), &TUpdater::rowState, this, &TUpdexaWizard::rowState);
  connect(m_updater.get(), &TUpdater::totalProgress, this, &TUpdexaWizard::totalProgress);
  connect(m_updater.get(), &TUpdater::currentFile, this,
          [this](const QString &fileName) { m_currentFile = fileName; });
  connect(m_updater.get(), &TUpdater::downloadFinished, this, &TUpdexaWizard::DownloadEnded);
  connect(m_updater.get(), &TUpdater::installFinished, this, &TUpdexaWizard::InstallEnded);
  emit settingsLoaded();
  EndStep();
}

QStringList TUpdexaWizard::ServerNames() const {
  QStringList names;
  for (const TUpdateServer &server : m_settings.Servers)
    names << server.Name;
  return names;
}

QString TUpdexaWizard::ServerShown(int row) const {
  if (row < 0 || row >= m_settings.Servers.size())
    return {};
  return m_settings.Servers.at(row).DisplayURL();
}

void TUpdexaWizard::SetTimeouts(const TUpdexaTimeouts &timeouts) {
  m_timeouts = timeouts;
  if (m_updater) {
    m_updater->SetEndGraceMs(timeouts.EndGraceMs);
    SetTransferBounds(*m_updater->Transfer());
  }
}

void TUpdexaWizard::SetTransferBounds(TTransfer &transfer) const {
  transfer.SetTimeouts(m_timeouts.ConnectMs, m_timeouts.IdleSeconds);
  transfer.SetFloor(m_timeouts.LowSpeedBytes, m_timeouts.LowSpeedSeconds,
                    m_timeouts.FileDeadlineBaseMs);
}

void TUpdexaWizard::ConnectTransfer(TTransfer &transfer) {
  connect(&transfer, &TTransfer::transferBegin, this, &TUpdexaWizard::transferBegin);
  connect(&transfer, &TTransfer::transferProgress, this, &TUpdexaWizard::transferProgress);
  connect(&transfer, &TTransfer::transferEnd, this, &TUpdexaWizard::transferEnd);
  connect(&transfer, &TTransfer::transferStatus, this, &TUpdexaWizard::transferStatus);
  connect(&transfer, &TTransfer::transferTry, this, &TUpdexaWizard::transferTry);
  connect(&transfer, &TTransfer::transferTryFailed, this, &TUpdexaWizard::transferTryFailed);
}

void TUpdexaWizard::SetPage(TWizardPage page) {
  m_page = page;
}

void TUpdexaWizard::SetStep(TWizardStep step) {
  m_step = step;
}

void TUpdexaWizard::BeginStep() {
  m_busy = true;
  emit stateChanged();
}

void TUpdexaWizard::EndStep() {
  m_busy = false;
  emit stateChanged();
  if (m_closeAfterStep) // the user chose to leave while the step ran
    QMetaObject::invokeMethod(this, &TUpdexaWizard::closeWanted, Qt::QueuedConnection);
}

void TUpdexaWizard::Next(int serverRow, const QString &shownServer) {
  if (m_busy)
    return;
  m_backEnabled = true;
  if (m_page == wpServer) {
    CheckUpdates(false, serverRow, shownServer);
  } else {
    switch (m_step) {
    case TWizardStep::wsDownload:
      DownloadUpdates();
      break;
    case TWizardStep::wsInstall:
      InstallUpdates();
      break;
    case TWizardStep::wsRecheck:
      if (!CheckUpdates(true, serverRow, shownServer)) {
        SetPage(wpServer);
        m_backEnabled = false;
        SetStep(TWizardStep::wsNext);
      }
      break;
    case TWizardStep::wsExit:
      emit closeWanted();
      break;
    case TWizardStep::wsNext:
      break;
    }
  }
  emit stateChanged();
}

void TUpdexaWizard::Back() {
  if (m_busy)
    return;
  SetPage(wpServer);
  m_backEnabled = false;
  SetStep(TWizardStep::wsNext);
  emit stateChanged();
}

void TUpdexaWizard::ShowLog() {
  ShowAside(wpLog);
}

void TUpdexaWizard::ShowHelp() {
  ShowAside(wpHelp);
}

void TUpdexaWizard::ShowAside(TWizardPage page) {
  // From the log or the help, the forward button checks again.
  if (m_busy)
    return;
  SetPage(page);
  SetStep(TWizardStep::wsRecheck);
  emit stateChanged();
}

void TUpdexaWizard::PageChangedByUser(int page) {
  m_page = TWizardPage(page);
  if (m_busy)
    return;
  if (page == wpServer) {
    m_backEnabled = false;
    SetStep(TWizardStep::wsNext);
  } else {
    m_backEnabled = true;
  }
  emit stateChanged();
}

bool TUpdexaWizard::AsksBeforeClose() const {
  return !m_closeAfterStep && StepAsksBeforeClose(m_step);
}

bool TUpdexaWizard::Leave() {
  if (m_closeAfterStep)
    return !m_busy; // the close the user already confirmed, once the step has ended
  if (!m_busy)
    return true;
  // End the step's transfer; the window closes once the step has ended.
  m_closeAfterStep = true;
  if (m_check)
    m_check->Cancel();
  if (m_updater && m_updater->Busy())
    m_updater->Cancel();
  return false;
}

void TUpdexaWizard::DatabaseAnswer(bool yes) {
  if (!yes)
    return;
  m_updater->StartDatabaseUpdater();
  m_closeAfterStep = true;
  emit closeWanted();
}

bool TUpdexaWizard::CheckUpdates(bool recheck, int serverRow, const QString &shownServer) {
  if (shownServer.trimmed().isEmpty() || serverRow < 0 || serverRow >= m_settings.Servers.size()) {
    emit message(QStringLiteral("请选择升级服务器！"));
    return false;
  }
  // edtServer shows the address without credentials; the transfer uses the
  // address as configured.
  const QString server = m_settings.Servers.at(serverRow).URL.trimmed();

  BeginStep();
  emit currentVersionShown(m_settings.AppVersion);
  // Labels of an earlier check must not name a version this list does not.
  m_latestVersion.clear();
  m_latestDate.clear();
  emit latestVersionShown(QString(), QString());
  emit gaugesReset();
  m_list = std::make_shared<TUpdateList>();
  emit listCleared();
  const QString fetching = QStringLiteral("正在获取配置文件...");
  emit messageRow(fetching, siPending);
  emit listLayout(true);
  emit logLine(fetching);

  m_check = std::make_unique<TUpdateCheck>(m_settings);
  m_check->SetCheckSeconds(m_timeouts.CheckSeconds);
  SetTransferBounds(*m_check->Transfer());
  ConnectTransfer(*m_check->Transfer());
  connect(m_check.get(), &TUpdateCheck::analyse, this, &TUpdexaWizard::analyseProgress);
  connect(m_check.get(), &TUpdateCheck::logLine, this, &TUpdexaWizard::logLine);
  connect(m_check.get(), &TUpdateCheck::finished, this,
          [this, recheck](const TCheckResult &result) { CheckEnded(recheck, result); });
  m_check->Start(server);
  return true;
}

void TUpdexaWizard::CheckEnded(bool recheck, const TCheckResult &result) {
  const bool listed = result.Outcome == TCheckOutcome::coUpdatesFound;
  emit listCleared();
  emit listLayout(!listed);
  emit keylessShown(result.Keyless);
  // A refused list came, but was not "fetched" in any sense that counts.
  if (result.Outcome != TCheckOutcome::coListFailed && !result.Refused) {
    const QString fetched = QStringLiteral("下载配置文件成功");
    emit messageRow(fetched, siPending);
    emit logLine(fetched);
  }
  if (listed) {
    m_list = result.List;
    const QString count = QStringLiteral("共有 %1 个可用更新").arg(result.Usable);
    emit statusText(count);
    emit logLine(count);
    QList<TFileRow> rows;
    QStringList refused;
    for (const auto &entry : *m_list) {
      TFileRow row{entry->FileName,         entry->DateText(),          entry->Version,
                   entry->LocalStateText(), entry->DownloadStateText(), QString(),
                   CheckRowImage(*entry)};
      if (!entry->Refused.isEmpty()) {
        // A refused path names no file of ours: nothing to say of its state.
        if (entry->LocalFile.isEmpty())
          row.LocalState = RefusedStateText();
        row.UpdateState = RefusedStateText();
        row.Tip = entry->Refused;
        row.Image = siFailed;
        refused << entry->FileName;
      }
      rows << row;
    }
    emit rowsListed(rows);
    if (!refused.isEmpty())
      emit logLine(QStringLiteral("以下文件被拒绝，不会下载和安装：") +
                   refused.join(QStringLiteral("、")));
    m_latestVersion = result.LatestVersion;
    m_latestDate = result.LatestDate;
    emit latestVersionShown(m_latestVersion, m_latestDate);
  } else {
    const bool failed = result.Outcome != TCheckOutcome::coUpToDate;
    emit messageRow(result.Message, failed ? siFailed : siDone);
    emit logLine(result.LogMessage);
    if (!result.Detail.isEmpty())
      emit logLine(QStringLiteral("    ") + result.Detail);
    if (result.Outcome == TCheckOutcome::coListFailed)
      emit statusText(result.Message);
  }
  SetStep(result.NextStep());
  if (result.Outcome != TCheckOutcome::coListFailed) {
    SetPage(wpProgress);
  } else if (recheck) {
    SetPage(wpServer);
    m_backEnabled = false;
    SetStep(TWizardStep::wsNext);
  }
  EndStep();
}

void TUpdexaWizard::DownloadUpdates() {
  BeginStep();
  m_updater->StartDownload(m_list);
}

void TUpdexaWizard::DownloadEnded(const TDownloadResult &result) {
  m_downloadedCount = result.DownloadedCount;
  SetStep(result.All ? TWizardStep::wsInstall : TWizardStep::wsDownload);
  EndStep();
}

void TUpdexaWizard::InstallUpdates() {
  BeginStep();
  m_updater->StartInstall(m_list, m_latestVersion);
}

void TUpdexaWizard::InstallEnded(const TInstallResult &result) {
  m_updatedCount = result.UpdatedCount;
  if (result.VersionWritten) {
    m_settings.AppVersion = m_latestVersion;
    emit currentVersionShown(m_settings.AppVersion);
  }
  // With only refused rows left, another try could add nothing.
  SetStep(result.AllUsableInstalled ? TWizardStep::wsExit : TWizardStep::wsInstall);
  EndStep();
  if (result.AppStarted)
    emit stayAbove();
  if (!result.Complete) {
    emit message(result.Message);
    return;
  }
  if (result.AskDatabase && !m_closeAfterStep)
    emit askDatabase();
}
