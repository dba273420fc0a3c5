// The update wizard: four pages driven by one forward button whose caption
// names the next step. The course of the wizard (TUpdexaWizard) runs the
// check, the transfers and the installation; this window passes on the
// user's clicks and shows what it reports.
#pragma once

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

#include "TTransfer.h"
#include "TUpdexaWizard.h"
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

  // The wizard's course (its time-outs are set there).
  TUpdexaWizard &Wizard() { return m_wizard; }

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
  void ConnectWizard();
  void FormCreate();
  void FormShow();
  void FormDestroy();
  bool FormCloseQuery();
  void LoadSettings();
  void SetListLayout(bool messageMode);

  // What the wizard reports, shown.
  void ShowState();
  void ShowPage(int index);
  void ShowMessage(const QString &text);
  void AskDatabase();
  void AddLog(const QString &line);
  void ResetGauges();
  void SetMessageRow(const QString &text, TStateImage image);
  void ListRows(const QList<TFileRow> &rows);
  void SetRowState(int row, TStateImage image, const QString &text);
  void SetRowImage(QTreeWidgetItem *item, TStateImage image);
  void StayAbove();
  void SetTotalProgress(int position, int maximum);
  QList<QWidget *> StepControls() const;

  // Controls, named as the tests find them.
  QLabel *imgLogo = nullptr;
  QTabWidget *PageCtrl = nullptr;
  QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr, *TabSheet5 = nullptr;
  QListWidget *lstServer = nullptr;
  QLineEdit *edtServer = nullptr;
  QLabel *lblCurVer = nullptr, *lblLastVer = nullptr, *lblLastDate = nullptr;
  QLabel *lblNoKey = nullptr; // the keyless warning on the progress page
  QTreeWidget *lvFileList = nullptr;
  QProgressBar *pbCur = nullptr, *pbTotal = nullptr;
  QPlainTextEdit *memUpdateLog = nullptr, *memHelp = nullptr;
  QPushButton *btnPre = nullptr, *btnNext = nullptr, *btnViewUpdateLog = nullptr,
              *btnHelp = nullptr;
  QStatusBar *sbInfo = nullptr;
  QList<QIcon> img1;

  TUpdexaWizard m_wizard;

  // The progress display of the running transfer.
  QDateTime TransferStart;
  TTransferSpeed m_speed;
  qint64 m_curMaximum = 0; // bytes announced for the current transfer
  qint64 m_curBase = -1;   // its first progress count (bytes of earlier tries)
  int m_curShift = 0;      // pbCur counts bytes >> m_curShift so it fits an int
  bool m_shown = false;
  bool m_wasBusy = false;
};
