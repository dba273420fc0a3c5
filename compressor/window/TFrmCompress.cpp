/*
 * Runs one compression at a time from a small fixed window. The constructor builds the controls,
 * wires them and sets the default encoder path; the first show then takes over a command-line job,
 * if there is one, and queues the same start handler the button uses. That handler checks the job,
 * minimises the window and hands the work to m_job, whose Progress and Finished signals bring the
 * status back. AutoExit decides whether the end of a job closes or restores the window, and
 * DeleteSource goes to the job at its start.
 */
#include "TFrmCompress.h"

#include "UCompress.h"
#include "UPublic.h"
#include "UPublicUi.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace {

// The title and the tray hint differ in their last character (器 and 机). The window test checks
// both spellings, so they can't be merged into one constant.
const QString kCaption = QStringLiteral("视频压缩器");
const QString kTrayHint = QStringLiteral("视频压缩机");
const QString kStopped = QStringLiteral("压缩停止");
const QString kDone = QStringLiteral("压缩完成");

// A small film-strip picture for the window and the notification area.
QIcon MakeIcon() {
  QPixmap pixmap(32, 32);
  // A new pixmap has undefined content, so it is cleared before painting; the corners around the
  // strip stay transparent.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x20, 0x50, 0xa0));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(2, 6, 28, 20, 4, 4);
  p.setBrush(Qt::white);
  // x takes 5, 11, 17 and 23, which gives four holes along each edge; 29 ends the loop.
  for (int x = 5; x < 28; x += 6) {
    p.drawRect(x, 8, 3, 3);
    p.drawRect(x, 21, 3, 3);
  }
  p.setBrush(QColor(0xe0, 0x30, 0x30));
  p.drawPolygon(QPolygon({QPoint(13, 12), QPoint(13, 20), QPoint(20, 16)}));
  return QIcon(pixmap);
}

} // namespace

// BuildControls has to come first, since the control pointers are null until then and connect
// needs them. FormCreate sets the default encoder path, which SetEncoderPath can replace
// afterwards.
TFrmCompress::TFrmCompress(const QStringList &args, QWidget *parent)
    : QWidget(parent), m_args(args) {
  BuildControls();
  connect(btnSrc, &QPushButton::clicked, this, &TFrmCompress::btnSrcClick);
  connect(btnDes, &QPushButton::clicked, this, &TFrmCompress::btnDesClick);
  connect(btnStart, &QPushButton::clicked, this, &TFrmCompress::btnStartClick);
  // clicked, not toggled: only the user's click changes DeleteSource, so a -D from the command
  // line isn't overwritten by code that sets the box.
  connect(chkDelFile, &QCheckBox::clicked, this, &TFrmCompress::chkDelFileClick);
  connect(TrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
              TrayIconClick();
          });
  connect(&m_job, &TCompressJob::Progress, this, &TFrmCompress::JobProgress);
  connect(&m_job, &TCompressJob::Finished, this, &TFrmCompress::JobFinished);
  FormCreate();
}

TFrmCompress::~TFrmCompress() = default;

// Every control is a child of the window, which deletes it, so the pointers kept in the fields
// need no cleaning up. The object names are part of the contract: the window test finds the
// controls by them.
void TFrmCompress::BuildControls() {
  setObjectName(QStringLiteral("FrmCompress"));
  setWindowTitle(kCaption);
  setWindowIcon(MakeIcon());
  // Fixed single border with the system menu and a minimise button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(570, 149);

  auto *notice =
      new QLabel(QStringLiteral("本程序的视频压缩由程序目录 Tools 中的 RealMedia 编码器完成，"
                                "\n压缩结果为 RealMedia（.rm）格式的视频文件。"),
                 this);
  notice->setObjectName(QStringLiteral("lblNotice"));
  notice->setStyleSheet(QStringLiteral("color: #d00000; font-weight: bold;"));
  notice->setGeometry(8, 3, 554, 36);

  auto addLabel = [this](const QString &text, int y) {
    auto *label = new QLabel(text, this);
    label->setGeometry(8, y, 76, 24);
    return label;
  };
  auto addEdit = [this](const char *name, int y) {
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(86, y, 394, 24);
    return edit;
  };
  auto addButton = [this](const char *name, const QString &text, int y) {
    auto *button = new QPushButton(text, this);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(488, y, 74, 25);
    return button;
  };
  addLabel(QStringLiteral("源  文  件："), 42);
  edtSrc = addEdit("edtSrc", 42);
  btnSrc = addButton("btnSrc", QStringLiteral("打开"), 41);
  addLabel(QStringLiteral("压缩文件："), 70);
  edtDes = addEdit("edtDes", 70);
  btnDes = addButton("btnDes", QStringLiteral("保存"), 69);

  chkDelFile = new QCheckBox(QStringLiteral("压缩完成后删除原文件"), this);
  chkDelFile->setObjectName(QStringLiteral("chkDelFile"));
  // As wide as its text: a click beside the text must not toggle it.
  chkDelFile->setGeometry(86, 97, chkDelFile->sizeHint().width(), 24);
  chkDelFile->setChecked(false);
  btnStart = addButton("btnStart", QStringLiteral("压缩"), 97);

  addLabel(QStringLiteral("压缩状态："), 122);
  lblInfo = new QLabel(kStopped, this);
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
  lblInfo->setGeometry(86, 122, 476, 24);

  // Takes the window's icon, so setWindowIcon must have been called before.
  TrayIcon = new QSystemTrayIcon(windowIcon(), this);
  TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
  TrayIcon->setToolTip(kTrayHint);
  TrayIcon->show();
}

void TFrmCompress::FormCreate() {
  EncoderPath = EncoderPathIn(AppFolder());
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored. They must not reach FormShow, which would clear AutoExit in the middle of an
// unattended job.
void TFrmCompress::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!event->spontaneous())
    FormShow();
}

void TFrmCompress::FormShow() {
  AutoExit = false;
  // Restoring the window after a job shows it again; the handed-over job must
  // not start a second time then.
  if (m_argsTaken)
    return;
  // Set before parsing, so arguments that hold no job are not looked at again either.
  m_argsTaken = true;
  const TCompressArgs job = ParseCompressArgs(m_args);
  if (!job.HasJob)
    return;
  edtSrc->setText(job.Source);
  edtDes->setText(job.Target);
  AutoExit = job.AutoExit;
  // The check box is left unticked on purpose of the flag alone: DeleteSource holds -D until the
  // user clicks the box, and from then on it follows the box.
  DeleteSource = job.DeleteSource;
  // Pressed once the window is up, so it can minimise and show messages.
  QMetaObject::invokeMethod(this, &TFrmCompress::btnStartClick, Qt::QueuedConnection);
}

// The dialogs are made on first use: building one reads the current folder,
// which would delay an unattended job for nothing.
TNameFileDialog *TFrmCompress::Dialogs(bool save) {
  // Both dialogs are made together, so testing one pointer is enough. They are kept for later
  // calls and belong to the window.
  if (!OpenDlg) {
    OpenDlg = new TNameFileDialog(this);
    OpenDlg->setObjectName(QStringLiteral("OpenDlg"));
    OpenDlg->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDlg->setFileMode(QFileDialog::ExistingFile);
    // The patterns are used twice, as in "*.avi;*.mpg (*.avi *.mpg)": Qt filters by the list in
    // brackets, and the part before it is only a label.
    const QStringList kinds = SourcePatterns();
    OpenDlg->setNameFilters({kinds.join(u';') + QStringLiteral(" (") + kinds.join(u' ') + u')',
                             QStringLiteral("*.* (*)")});

    SaveDlg = new TNameFileDialog(this);
    SaveDlg->setObjectName(QStringLiteral("SaveDlg"));
    SaveDlg->setAcceptMode(QFileDialog::AcceptSave);
    SaveDlg->setFileMode(QFileDialog::AnyFile);
    SaveDlg->setDefaultSuffix(QStringLiteral("rm"));
    SaveDlg->setNameFilter(QStringLiteral("*.rm (*.rm)"));
    SaveDlg->setOption(QFileDialog::DontConfirmOverwrite, false); // ask before overwriting
    SaveDlg->setSizeGripEnabled(true);
  }
  return save ? SaveDlg : OpenDlg;
}

// A cancelled dialog leaves the field as it was.
void TFrmCompress::btnSrcClick() {
  TNameFileDialog *dialog = Dialogs(false);
  if (dialog->exec() == QDialog::Accepted && !dialog->ChosenNames().isEmpty())
    edtSrc->setText(dialog->ChosenNames().constFirst());
}

void TFrmCompress::btnDesClick() {
  TNameFileDialog *dialog = Dialogs(true);
  if (dialog->exec() == QDialog::Accepted && !dialog->ChosenNames().isEmpty())
    edtDes->setText(dialog->ChosenNames().constFirst());
}

void TFrmCompress::chkDelFileClick() {
  DeleteSource = chkDelFile->isChecked();
}

// Serves both the button and the queued command-line start. The paths are read from the fields
// here, so whatever they hold at this moment is what gets compressed.
void TFrmCompress::btnStartClick() {
  SourceFile = edtSrc->text();
  TargetFile = edtDes->text();
  if (const TJobCheck check = CheckCompressJob(EncoderPath, SourceFile);
      check != TJobCheck::Ready) {
    // Recorded before the message, so a refused job counts in the program's exit status too.
    // AutoExit isn't looked at on this path: the window is brought up and stays open even with -E.
    m_exitStatus = int(TSqueezoExit::Failed);
    ShowMessage(check == TJobCheck::NoEncoder ? QStringLiteral("压缩工具不存在！")
                                              : QStringLiteral("原文件不存在！"));
    ShowWindow();
    return;
  }
  // Keeps a second start from being pressed while m_job is busy; JobFinished enables the button
  // again.
  btnStart->setEnabled(false);
  JobProgress(-1);
  // Paints the new status at once. An ordinary update would wait for the event loop, and by then
  // the window is minimised.
  repaint();
  showMinimized();
  // The target is replaced only once the encoding has finished (see TCompressJob).
  m_job.Start(EncoderPath, SourceFile, TargetFile, DeleteSource);
}

// The status line and the tray hint follow the encoder (-1: no percentage yet).
void TFrmCompress::JobProgress(int percent) {
  lblInfo->setText(CompressingText(percent));
  // At 42 percent the hint reads "视频压缩机 - 正在压缩。。。42%", so progress can be followed while the
  // window is minimised.
  TrayIcon->setToolTip(kTrayHint + QStringLiteral(" - ") + CompressingText(percent));
}

void TFrmCompress::JobFinished(TCompressJob::TOutcome outcome) {
  const bool completed = outcome == TCompressJob::TOutcome::Completed;
  // Set ahead of the early return, so a cancelled job leaves its exit status as well.
  m_exitStatus = int(ExitFor(completed, m_job.Fault()));
  // Going on would bring back a window that is being closed.
  if (outcome == TCompressJob::TOutcome::Cancelled) // the window is closing
    return;
  lblInfo->setText(completed ? kDone : FailureText(m_job.Fault()));
  TrayIcon->setToolTip(kTrayHint);
  btnStart->setEnabled(true);
  // Button and hint are already reset at this point, so a window that stays open is ready for the
  // next job.
  if (AutoExit)
    close();
  else
    ShowWindow();
}

void TFrmCompress::TrayIconClick() {
  ShowWindow();
}

void TFrmCompress::closeEvent(QCloseEvent *event) {
  // Closing while encoding stops the encoder and keeps source and target as they were.
  m_job.Cancel();
  // The tray icon is shown separately from the window and would not vanish with it.
  TrayIcon->hide();
  QWidget::closeEvent(event);
}

void TFrmCompress::ShowMessage(const QString &text) {
  // exec() returns only once the box is answered, so the caller's next step waits for the user.
  QMessageBox box(QMessageBox::NoIcon, kCaption, text, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.exec();
}

// showNormal() ends the minimised state; raising and activating then bring the window in front of
// others and give it the focus.
void TFrmCompress::ShowWindow() {
  showNormal();
  raise();
  activateWindow();
}
