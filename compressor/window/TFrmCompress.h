// Squeezo's only window: choose a source and a target and compress, or run
// the job handed over on the command line unattended.
#pragma once

#include <QStringList>
#include <QWidget>

#include "TCompressJob.h"

class QCheckBox;
class TNameFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSystemTrayIcon;

class TFrmCompress final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TFrmCompress)

public:
  // args: the command line without the program name (source, target, -E, -D).
  explicit TFrmCompress(const QStringList &args, QWidget *parent = nullptr);
  ~TFrmCompress() override;

  // The encoder to run; FormCreate sets "Tools/producer" in the program folder.
  void SetEncoderPath(const QString &path) { EncoderPath = path; }
  QString Encoder() const { return EncoderPath; }
  // What the program ends with: the outcome of the last job started
  // (TSqueezoExit; 0 when none was).
  int ExitStatus() const { return m_exitStatus; }

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private slots:
  void FormCreate();
  void FormShow();
  void btnSrcClick();
  void btnDesClick();
  void btnStartClick();
  void chkDelFileClick();
  void TrayIconClick();
  void JobProgress(int percent);
  void JobFinished(TCompressJob::TOutcome outcome);

private:
  void BuildControls();
  void ShowMessage(const QString &text);
  void ShowWindow();
  TNameFileDialog *Dialogs(bool save);

  // Fields in the order the window has always kept them.
  QString EncoderPath;
  QString SourceFile;
  QString TargetFile;
  bool AutoExit = false;
  bool DeleteSource = false;

  QStringList m_args;
  bool m_argsTaken = false; // the command-line job runs once, not on every show
  int m_exitStatus = 0;
  TCompressJob m_job;

  QLineEdit *edtSrc = nullptr;
  QPushButton *btnSrc = nullptr;
  QLineEdit *edtDes = nullptr;
  QPushButton *btnDes = nullptr;
  QCheckBox *chkDelFile = nullptr;
  QPushButton *btnStart = nullptr;
  QLabel *lblInfo = nullptr;
  TNameFileDialog *OpenDlg = nullptr;
  TNameFileDialog *SaveDlg = nullptr;
  QSystemTrayIcon *TrayIcon = nullptr;
};
