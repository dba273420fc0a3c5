// The update wizard: four pages driven by one forward button whose caption
// names the next step. The checks, transfers and installation are done by the
// update logic; this window shows their progress and results.
#pragma once

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "TAppSettings.h"
#include "TTransfer.h"
#include "TUpdateCheck.h"
#include "TUpdater.h"
#include "TWizardStep.h"
#include "TXMLAnalyse.h"
#include "UTransferSpeed.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

class TFrmUpdexa final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TFrmUpdexa)

public:
  // appFolder is Updexa's folder (ending in "/"): "App.ini", the update list
  // and the "Update" download folder live there.
  explicit TFrmUpdexa(const QString &appFolder, QWidget *parent = nullptr);
  ~TFrmUpdexa() override;

  // A row's state image number (siPending ... siCurrent), kept under this role of
  // column 0 of lvFileList.
  enum { StateImageRole = Qt::UserRole + 1 };

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private slots:
  void btnPreClick();
  void btnNextClick();
  void btnViewUpdateLogClick();
  void btnHelpClick();
  void PageCtrlChange(int index);
  void lstServerClick();
  void lstServerDblClick();

  void AnalyseProgress(int count, int current);
  void TransferBegin(TTransfer::TWorkMode mode, qint64 maximum);
  void TransferProgress(TTransfer::TWorkMode mode, qint64 count);
  void TransferEnd(TTransfer::TWorkMode mode);
  void TransferStatus(int status, const QString &text);
  void TransferTry(int n, int maxTries);
  void TransferTryFailed(int n, const QString &why);

private:
  void BuildControls();
  void FormCreate();
  void FormShow();
  void FormDestroy();
  bool FormCloseQuery();

  void LoadSettings();
  bool CheckUpdates();
  void SetListLayout(bool messageMode);
  void DownloadUpdates();
  void InstallUpdates();

  // Helpers of the steps above.
  void ShowPage(int index);
  void AddLog(const QString &line);
  void SetMessageRow(const QString &text, int image);
  void SetRowImage(QTreeWidgetItem *item, int image);
  void ConnectTransfer(TTransfer &transfer);
  void SetStep(TWizardStep step); // the next step and btnNext's caption
  void ClearUpdateList();
  QList<TUpdateFile *> Rows() const;
  void UpdaterRowState(int row, TStateImage image, const QString &text);
  void UpdaterTotalProgress(int position, int maximum);
  void UpdaterCurrentFile(const QString &fileName);
  // While a step runs, every control that would start another step or
  // change the next one is off.
  void BeginStep();
  QList<QWidget *> StepControls() const;
  void EndStep();

  // Controls, named as the tests find them.
  QLabel *imgLogo = nullptr;
  QTabWidget *PageCtrl = nullptr;
  QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr, *TabSheet5 = nullptr;
  QListWidget *lstServer = nullptr;
  QLineEdit *edtServer = nullptr;
  QLabel *lblCurVer = nullptr, *lblLastVer = nullptr, *lblLastDate = nullptr;
  QTreeWidget *lvFileList = nullptr;
  QProgressBar *pbCur = nullptr, *pbTotal = nullptr;
  QPlainTextEdit *memUpdateLog = nullptr, *memHelp = nullptr;
  QPushButton *btnPre = nullptr, *btnNext = nullptr, *btnViewUpdateLog = nullptr,
              *btnHelp = nullptr;
  QStatusBar *sbInfo = nullptr;
  QList<QIcon> img1;

  QString m_appFolder;
  TAppSettings m_settings;
  std::unique_ptr<TUpdater> m_updater; // download and installation

  // The wizard's own state.
  QString AppMainExe, UpdateDB, AppVersion, DBVersion;
  QString IniFileName;
  bool StartAfterUpdate = false;
  QStringList ServerURLs;
  TUpdateList UpdateList;
  QString CurrentFile;
  QDateTime TransferStart;
  int DownloadedCount = 0;
  int UpdatedCount = 0;

  TTransferSpeed m_speed;
  qint64 m_curMaximum = 0; // bytes announced for the current transfer
  int m_curShift = 0;      // pbCur counts bytes >> m_curShift so it fits an int
  bool m_shown = false;
  bool m_busy = false;           // a check, download or installation runs
  bool m_closeAfterStep = false; // the user chose to leave during a step
  TWizardStep m_step = TWizardStep::wsNext;
  TUpdateCheck *m_check = nullptr; // the running check, to cancel on close
};
