#include "TFrmUpdexa.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "USignature.h"
#include "UpdexaHelp.h"

namespace {

const QString kTitle = QStringLiteral("Updexa Wizard");
const QString kDefaultList = QStringLiteral("UpdateFileList.xml");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

constexpr int kPictureWidth = 149;

// The file list's columns: normal widths, and the message layout that shows
// one-line messages in the first column only.
const int kColumnWidths[] = {130, 100, 80, 100, 70};
constexpr int kMessageWidth = 400;

// A round state image: pending (blue), done (green), failed (red), current
// (grey). Drawn here so the window needs no image files.
QIcon StateImage(int index) {
  static const QColor colours[] = {QColor(0x2f, 0x6f, 0xc8), QColor(0x2e, 0x9d, 0x3a),
                                   QColor(0xd0, 0x30, 0x30), QColor(0x90, 0x90, 0x90)};
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colours[index]);
  p.drawEllipse(QRectF(1, 1, 14, 14));
  QPen pen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (index) {
  case 0: // an arrow pointing down: something to fetch or do
    p.drawLine(QPointF(8, 4), QPointF(8, 11));
    p.drawPolyline(QPolygonF({QPointF(5, 8.5), QPointF(8, 11.5), QPointF(11, 8.5)}));
    break;
  case 1: // a tick
    p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5.5)}));
    break;
  case 2: // a cross
    p.drawLine(QPointF(5, 5), QPointF(11, 11));
    p.drawLine(QPointF(11, 5), QPointF(5, 11));
    break;
  default: // a bar: nothing to do
    p.drawLine(QPointF(5, 8), QPointF(11, 8));
    break;
  }
  return QIcon(pm);
}

// The emblem of the wizard: an arrow into a tray on a white disc.
void DrawEmblem(QPainter &p, QPointF c, double r) {
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(c, r, r);
  const double u = r / 40.0; // drawn for a radius of 40
  QPen pen(QColor(0x17, 0x3f, 0x78), 7 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const double x = c.x(), y = c.y();
  p.drawLine(QPointF(x, y - 22 * u), QPointF(x, y + 8 * u));
  p.drawPolyline(QPolygonF(
      {QPointF(x - 12 * u, y - 3 * u), QPointF(x, y + 9 * u), QPointF(x + 12 * u, y - 3 * u)}));
  p.drawPolyline(QPolygonF({QPointF(x - 20 * u, y + 12 * u), QPointF(x - 20 * u, y + 20 * u),
                            QPointF(x + 20 * u, y + 20 * u), QPointF(x + 20 * u, y + 12 * u)}));
}

QIcon WizardIcon() {
  QPixmap pm(64, 64);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x17, 0x3f, 0x78));
  p.drawEllipse(QRectF(0, 0, 64, 64));
  DrawEmblem(p, QPointF(32, 32), 28);
  return QIcon(pm);
}

// The decorative picture on the left of the wizard.
QPixmap WizardPicture(int width, int height) {
  QPixmap pm(width, height);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, height);
  g.setColorAt(0, QColor(0x17, 0x3f, 0x78));
  g.setColorAt(1, QColor(0x3d, 0x8f, 0xd4));
  p.fillRect(pm.rect(), g);
  // Soft rings behind the emblem.
  p.setPen(QPen(QColor(255, 255, 255, 40), 10));
  p.drawEllipse(QPointF(width / 2.0, 120), 58, 58);
  p.setPen(QPen(QColor(255, 255, 255, 25), 6));
  p.drawEllipse(QPointF(width / 2.0, 120), 78, 78);
  DrawEmblem(p, QPointF(width / 2.0, 120), 40);
  // The name and what it does.
  p.setPen(Qt::white);
  QFont f = QApplication::font();
  f.setPointSize(16);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(0, 180, width, 34), Qt::AlignCenter, QStringLiteral("Updexa"));
  f.setPointSize(11);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRect(0, 214, width, 26), Qt::AlignCenter, QStringLiteral("在线升级向导"));
  p.setPen(QColor(255, 255, 255, 150));
  f.setPointSize(8);
  p.setFont(f);
  p.drawText(QRect(0, height - 40, width, 20), Qt::AlignCenter, QStringLiteral("Vidora"));
  return pm;
}

QLabel *Header(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  QFont f = label->font();
  f.setPointSize(f.pointSize() + 2);
  f.setBold(true);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: #173f78; padding-bottom: 4px;"
                                      "border-bottom: 1px solid #9db8d8;"));
  return label;
}

QLabel *ValueLabel(const QString &name, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setObjectName(name);
  label->setStyleSheet(QStringLiteral("color: #008000; font-weight: bold;"));
  label->setMinimumWidth(60);
  return label;
}

QProgressBar *Gauge(const QString &name, QWidget *parent) {
  auto *bar = new QProgressBar(parent);
  bar->setObjectName(name);
  bar->setRange(0, 0);
  bar->setValue(0);
  bar->setTextVisible(true);
  bar->setAlignment(Qt::AlignCenter);
  bar->setFormat(QStringLiteral("%p%"));
  // Blue on cream, with the percentage shown.
  bar->setStyleSheet(QStringLiteral(
      "QProgressBar { background: #fff8dc; border: 1px solid #8aa0bf; border-radius: 2px;"
      " color: #202020; height: 16px; }"
      "QProgressBar::chunk { background: #2f6fc8; }"));
  return bar;
}

QPushButton *Button(const QString &name, const QString &caption, QWidget *parent) {
  auto *button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setMinimumWidth(88);
  button->setAutoDefault(false);
  return button;
}

} // namespace

TFrmUpdexa::TFrmUpdexa(const QString &appFolder, QWidget *parent)
    // Only a title and a close button: no minimise or maximise.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_appFolder(appFolder.endsWith('/') ? appFolder : appFolder + '/') {
  setObjectName(QStringLiteral("FrmUpdexa"));
  setWindowTitle(kTitle);
  setWindowIcon(WizardIcon());
  BuildControls();

  connect(btnPre, &QPushButton::clicked, this, &TFrmUpdexa::btnPreClick);
  connect(btnNext, &QPushButton::clicked, this, &TFrmUpdexa::btnNextClick);
  connect(btnViewUpdateLog, &QPushButton::clicked, this, &TFrmUpdexa::btnViewUpdateLogClick);
  connect(btnHelp, &QPushButton::clicked, this, &TFrmUpdexa::btnHelpClick);
  connect(PageCtrl, &QTabWidget::currentChanged, this, &TFrmUpdexa::PageCtrlChange);
  connect(lstServer, &QListWidget::itemClicked, this, &TFrmUpdexa::lstServerClick);
  connect(lstServer, &QListWidget::currentRowChanged, this, &TFrmUpdexa::lstServerClick);
  connect(lstServer, &QListWidget::itemDoubleClicked, this, &TFrmUpdexa::lstServerDblClick);

  FormCreate();
}

TFrmUpdexa::~TFrmUpdexa() {
  FormDestroy();
}

void TFrmUpdexa::BuildControls() {
  // Client area 655 by 457, fixed, centred on the screen.
  setFixedSize(655, 457);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto *body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  outer->addLayout(body, 1);

  imgLogo = new QLabel(this);
  imgLogo->setObjectName(QStringLiteral("imgLogo"));
  imgLogo->setFixedWidth(kPictureWidth);
  imgLogo->setPixmap(WizardPicture(kPictureWidth, 457 - 22));
  imgLogo->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  imgLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
  body->addWidget(imgLogo);

  auto *right = new QVBoxLayout;
  right->setContentsMargins(8, 8, 8, 6);
  right->setSpacing(6);
  body->addLayout(right, 1);

  PageCtrl = new QTabWidget(this);
  PageCtrl->setObjectName(QStringLiteral("PageCtrl"));
  right->addWidget(PageCtrl, 1);

  // Page 0: the server choice.
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  {
    auto *l = new QVBoxLayout(TabSheet1);
    l->addWidget(Header(QStringLiteral("选择升级服务器"), TabSheet1));
    lstServer = new QListWidget(TabSheet1);
    lstServer->setObjectName(QStringLiteral("lstServer"));
    l->addWidget(lstServer, 1);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("服务器地址："), TabSheet1));
    edtServer = new QLineEdit(TabSheet1);
    edtServer->setObjectName(QStringLiteral("edtServer"));
    edtServer->setReadOnly(true);
    row->addWidget(edtServer, 1);
    l->addLayout(row);
  }
  PageCtrl->addTab(TabSheet1, QStringLiteral("选择升级服务器"));

  // Page 1: the versions, the file list and the gauges.
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  {
    auto *l = new QVBoxLayout(TabSheet2);
    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(new QLabel(QStringLiteral("本地版本："), TabSheet2));
    lblCurVer = ValueLabel(QStringLiteral("lblCurVer"), TabSheet2);
    row->addWidget(lblCurVer);
    row->addSpacing(8);
    row->addWidget(new QLabel(QStringLiteral("最新版本："), TabSheet2));
    lblLastVer = ValueLabel(QStringLiteral("lblLastVer"), TabSheet2);
    row->addWidget(lblLastVer);
    row->addSpacing(8);
    row->addWidget(new QLabel(QStringLiteral("更新时间："), TabSheet2));
    lblLastDate = ValueLabel(QStringLiteral("lblLastDate"), TabSheet2);
    row->addWidget(lblLastDate);
    row->addStretch(1);
    l->addLayout(row);

    lvFileList = new QTreeWidget(TabSheet2);
    lvFileList->setObjectName(QStringLiteral("lvFileList"));
    lvFileList->setColumnCount(5);
    lvFileList->setHeaderLabels({QStringLiteral("文件名"), QStringLiteral("修改日期"),
                                 QStringLiteral("版本"), QStringLiteral("本地状态"),
                                 QStringLiteral("更新状态")});
    lvFileList->setRootIsDecorated(false);
    lvFileList->setItemsExpandable(false);
    lvFileList->setUniformRowHeights(true);
    lvFileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFileList->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFileList->setIconSize(QSize(16, 16));
    // Grid lines between cells, as a report view draws them.
    lvFileList->setStyleSheet(QStringLiteral(
        "QTreeView::item { border-right: 1px solid #d8d8d8; border-bottom: 1px solid #d8d8d8;"
        " padding: 1px 2px; }"));
    lvFileList->header()->setSectionsMovable(false);
    lvFileList->header()->setStretchLastSection(false);
    lvFileList->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    lvFileList->headerItem()->setTextAlignment(3, Qt::AlignCenter);
    l->addWidget(lvFileList, 1);

    auto *gauges = new QGridLayout;
    gauges->addWidget(new QLabel(QStringLiteral("当前下载进度："), TabSheet2), 0, 0);
    pbCur = Gauge(QStringLiteral("pbCur"), TabSheet2);
    gauges->addWidget(pbCur, 0, 1);
    gauges->addWidget(new QLabel(QStringLiteral("总体下载进度："), TabSheet2), 1, 0);
    pbTotal = Gauge(QStringLiteral("pbTotal"), TabSheet2);
    gauges->addWidget(pbTotal, 1, 1);
    gauges->setColumnStretch(1, 1);
    l->addLayout(gauges);
  }
  PageCtrl->addTab(TabSheet2, QStringLiteral("升级进度"));

  // Page 2: the log.
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  {
    auto *l = new QVBoxLayout(TabSheet3);
    l->addWidget(Header(QStringLiteral("升级日志"), TabSheet3));
    memUpdateLog = new QPlainTextEdit(TabSheet3);
    memUpdateLog->setObjectName(QStringLiteral("memUpdateLog"));
    memUpdateLog->setReadOnly(true);
    memUpdateLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    l->addWidget(memUpdateLog, 1);
  }
  PageCtrl->addTab(TabSheet3, QStringLiteral("升级日志"));

  // Page 3: the help text.
  TabSheet5 = new QWidget;
  TabSheet5->setObjectName(QStringLiteral("TabSheet5"));
  {
    auto *l = new QVBoxLayout(TabSheet5);
    auto *header = Header(QStringLiteral("【操　作　说　明】"), TabSheet5);
    header->setAlignment(Qt::AlignCenter);
    l->addWidget(header);
    memHelp = new QPlainTextEdit(TabSheet5);
    memHelp->setObjectName(QStringLiteral("memHelp"));
    memHelp->setReadOnly(true);
    memHelp->setLineWrapMode(QPlainTextEdit::NoWrap);
    memHelp->setPlainText(UpdexaHelpLines().join('\n'));
    l->addWidget(memHelp, 1);
  }
  PageCtrl->addTab(TabSheet5, QStringLiteral("操作说明"));

  // Bottom bar.
  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  btnPre = Button(QStringLiteral("btnPre"), QStringLiteral("上一步"), this);
  btnNext = Button(QStringLiteral("btnNext"), StepCaption(TWizardStep::wsNext), this);
  btnViewUpdateLog = Button(QStringLiteral("btnViewUpdateLog"), QStringLiteral("升级日志"), this);
  btnHelp = Button(QStringLiteral("btnHelp"), QStringLiteral("操作说明"), this);
  buttons->addStretch(1);
  buttons->addWidget(btnPre);
  buttons->addWidget(btnNext);
  buttons->addSpacing(12);
  buttons->addWidget(btnViewUpdateLog);
  buttons->addWidget(btnHelp);
  right->addLayout(buttons);

  sbInfo = new QStatusBar(this);
  sbInfo->setObjectName(QStringLiteral("sbInfo"));
  sbInfo->setSizeGripEnabled(false);
  sbInfo->setFixedHeight(22);
  outer->addWidget(sbInfo);

  for (int i = 0; i < 4; ++i)
    img1 << StateImage(i);
}

void TFrmUpdexa::FormCreate() {
  btnPre->setEnabled(false);
  LoadSettings();
}

void TFrmUpdexa::FormShow() {
  ShowPage(0);
  btnNext->setFocus();
  PageCtrl->tabBar()->hide();
  // Centred on the screen.
  if (QScreen *screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

void TFrmUpdexa::FormDestroy() {
  ClearUpdateList();
  ServerURLs.clear();
}

void TFrmUpdexa::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!m_shown) {
    m_shown = true;
    FormShow();
  }
}

void TFrmUpdexa::closeEvent(QCloseEvent *event) {
  if (FormCloseQuery())
    event->accept();
  else
    event->ignore();
}

bool TFrmUpdexa::FormCloseQuery() {
  if (m_closeAfterStep && !m_busy)
    return true; // the close the user already confirmed
  if (m_closeAfterStep)
    return false; // asked already; the step is ending
  if (StepAsksBeforeClose(m_step)) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("信息提示"),
                    QStringLiteral("尚未更新完毕，要退出吗？"), QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
      return false;
  }
  if (!m_busy)
    return true;
  // The step runs further down this call stack (the transfer pumps events):
  // end its transfer and leave once the step has unwound.
  m_closeAfterStep = true;
  if (m_check)
    m_check->Cancel();
  if (m_updater->Busy())
    m_updater->Cancel();
  return false;
}

void TFrmUpdexa::ShowPage(int index) {
  // Changes made by code are not the user's: PageCtrlChange is not run.
  const QSignalBlocker block(PageCtrl);
  PageCtrl->setCurrentIndex(index);
}

void TFrmUpdexa::PageCtrlChange(int index) {
  if (m_busy)
    return;
  if (index == 0) {
    btnPre->setEnabled(false);
    SetStep(TWizardStep::wsNext);
    btnNext->setEnabled(true);
  } else {
    btnPre->setEnabled(true);
  }
}

void TFrmUpdexa::lstServerClick() {
  const int row = lstServer->currentRow();
  if (row >= 0 && row < ServerURLs.size())
    edtServer->setText(m_settings.Servers.at(row).DisplayURL());
}

void TFrmUpdexa::lstServerDblClick() {
  if (m_busy)
    return; // a double click queued while a step ran starts nothing
  lstServerClick();
  btnNext->click();
}

void TFrmUpdexa::SetStep(TWizardStep step) {
  m_step = step;
  btnNext->setText(StepCaption(step));
}

void TFrmUpdexa::btnPreClick() {
  ShowPage(0);
  btnPre->setEnabled(false);
  btnNext->setEnabled(true);
  SetStep(TWizardStep::wsNext);
  btnNext->setFocus();
}

void TFrmUpdexa::btnViewUpdateLogClick() {
  if (m_busy)
    return;
  ShowPage(2);
  SetStep(TWizardStep::wsRecheck);
}

void TFrmUpdexa::btnHelpClick() {
  if (m_busy)
    return;
  ShowPage(3);
  SetStep(TWizardStep::wsRecheck);
}

void TFrmUpdexa::btnNextClick() {
  if (m_busy || !btnNext->isEnabled())
    return;
  btnPre->setEnabled(true);
  if (PageCtrl->currentIndex() == 0) {
    if (CheckUpdates())
      ShowPage(1);
  } else {
    switch (m_step) {
    case TWizardStep::wsDownload:
      DownloadUpdates();
      break;
    case TWizardStep::wsInstall:
      InstallUpdates();
      break;
    case TWizardStep::wsRecheck:
      ShowPage(CheckUpdates() ? 1 : 0);
      if (PageCtrl->currentIndex() == 0) {
        btnPre->setEnabled(false);
        SetStep(TWizardStep::wsNext);
      }
      break;
    case TWizardStep::wsExit:
      close();
      break;
    case TWizardStep::wsNext:
      break;
    }
  }
}

// The controls that start a step or change the next one.
QList<QWidget *> TFrmUpdexa::StepControls() const {
  return {btnPre, btnNext, btnViewUpdateLog, btnHelp, lstServer};
}

void TFrmUpdexa::BeginStep() {
  m_busy = true;
  for (QWidget *w : StepControls())
    w->setEnabled(false);
}

void TFrmUpdexa::EndStep() {
  m_busy = false;
  m_check = nullptr;
  for (QWidget *w : StepControls())
    w->setEnabled(true); // btnPre as the click on btnNext that started the step left it
  // The disabled button lost the focus: Enter and Space drive the wizard again.
  btnNext->setFocus();
  if (m_closeAfterStep) // the user chose to leave while the step ran
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TFrmUpdexa::SetListLayout(bool messageMode) {
  QHeaderView *header = lvFileList->header();
  if (messageMode) {
    for (int c = 1; c < 5; ++c)
      header->hideSection(c);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    lvFileList->setColumnWidth(0, kMessageWidth);
  } else {
    for (int c = 1; c < 5; ++c) {
      header->showSection(c);
      header->setSectionResizeMode(c, QHeaderView::Fixed);
      lvFileList->setColumnWidth(c, kColumnWidths[c]);
    }
    // The file name takes what the other columns leave.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  }
}

void TFrmUpdexa::AddLog(const QString &line) {
  memUpdateLog->appendPlainText(line);
  memUpdateLog->verticalScrollBar()->setValue(memUpdateLog->verticalScrollBar()->maximum());
}

void TFrmUpdexa::SetRowImage(QTreeWidgetItem *item, int image) {
  item->setIcon(0, img1.value(image));
  item->setData(0, StateImageRole, image);
}

void TFrmUpdexa::SetMessageRow(const QString &text, int image) {
  QTreeWidgetItem *item = lvFileList->topLevelItem(0);
  if (!item) {
    item = new QTreeWidgetItem(lvFileList);
  }
  item->setText(0, text);
  SetRowImage(item, image);
}

void TFrmUpdexa::ClearUpdateList() {
  lvFileList->clear();
  UpdateList.clear();
}

void TFrmUpdexa::LoadSettings() {
  m_settings = TAppSettings::Load(m_appFolder);
  IniFileName = m_settings.IniFileName;
  UpdateList.clear();
  ServerURLs.clear();
  AppMainExe = m_settings.AppMainExe;
  UpdateDB = m_settings.UpdateDB;
  AppVersion = m_settings.AppVersion;
  DBVersion = m_settings.DBVersion;
  StartAfterUpdate = m_settings.StartAfterUpdate;

  lstServer->clear();
  for (const TUpdateServer &server : m_settings.Servers) {
    lstServer->addItem(server.Name);
    ServerURLs << server.URL;
  }
  m_updater = std::make_unique<TUpdater>(m_settings);
  ConnectTransfer(*m_updater->Transfer());
  connect(m_updater.get(), &TUpdater::logLine, this, &TFrmUpdexa::AddLog);
  connect(m_updater.get(), &TUpdater::rowState, this, &TFrmUpdexa::UpdaterRowState);
  connect(m_updater.get(), &TUpdater::totalProgress, this, &TFrmUpdexa::UpdaterTotalProgress);
  connect(m_updater.get(), &TUpdater::currentFile, this, &TFrmUpdexa::UpdaterCurrentFile);

  // No list (or signature) of an earlier run is ever used.
  const QString list = m_settings.ListFile();
  QFile::remove(list);
  QFile::remove(list + QStringLiteral(".sig"));
}

bool TFrmUpdexa::CheckUpdates() {
  const QString shown = edtServer->text().trimmed();
  const int row = lstServer->currentRow();
  if (shown.isEmpty() || row < 0 || row >= ServerURLs.size()) {
    QMessageBox::information(this, kTitle, QStringLiteral("请选择升级服务器！"));
    return false;
  }
  // The edit shows the address without credentials; the transfer uses the
  // address as configured.
  QString server = ServerURLs.at(row).trimmed();

  BeginStep();
  lblCurVer->setText(AppVersion);
  // Labels of an earlier check must not name a version this list does not.
  lblLastVer->clear();
  lblLastDate->clear();
  pbCur->setRange(0, 1);
  pbCur->setValue(0);
  pbTotal->setRange(0, 1);
  pbTotal->setValue(0);
  ClearUpdateList();
  const QString fetching = QStringLiteral("正在获取配置文件...");
  SetMessageRow(fetching, siPending);
  SetListLayout(true);
  AddLog(fetching);

  TUpdateCheck check(m_settings);
  m_check = &check;
  ConnectTransfer(*check.Transfer());
  connect(&check, &TUpdateCheck::analyse, this, &TFrmUpdexa::AnalyseProgress);
  connect(&check, &TUpdateCheck::logLine, this, &TFrmUpdexa::AddLog);
  TCheckResult result = check.Run(server);
  m_check = nullptr;

  const bool listed = result.Outcome == TCheckOutcome::coUpdatesFound;
  ClearUpdateList();
  SetListLayout(!listed);
  if (result.Outcome != TCheckOutcome::coListFailed) {
    const QString fetched = QStringLiteral("下载配置文件成功");
    SetMessageRow(fetched, siPending);
    AddLog(fetched);
  }
  if (listed) {
    UpdateList = std::move(result.List);
    const QString count = QStringLiteral("共有 %1 个可用更新").arg(result.Usable);
    sbInfo->showMessage(count);
    AddLog(count);
    lvFileList->clear();
    QStringList refused;
    for (const auto &entry : UpdateList) {
      auto *item = new QTreeWidgetItem(lvFileList);
      item->setText(0, entry->FileName);
      item->setText(1, entry->DateText());
      item->setText(2, entry->Version);
      item->setText(3, entry->LocalStateText());
      item->setTextAlignment(1, Qt::AlignCenter);
      item->setTextAlignment(3, Qt::AlignCenter);
      if (entry->Refused.isEmpty()) {
        item->setText(4, entry->DownloadStateText());
        SetRowImage(item, CheckRowImage(*entry));
      } else {
        item->setText(4, RefusedStateText());
        item->setToolTip(4, entry->Refused);
        SetRowImage(item, siFailed);
        refused << entry->FileName;
      }
    }
    if (!refused.isEmpty())
      AddLog(QStringLiteral("以下文件被拒绝，不会下载和安装：") +
             refused.join(QStringLiteral("、")));
    lblLastVer->setText(result.LatestVersion);
    lblLastDate->setText(result.LatestDate);
  } else {
    const bool failed = result.Outcome != TCheckOutcome::coUpToDate;
    SetMessageRow(result.Message, failed ? siFailed : siDone);
    AddLog(result.LogMessage);
    if (!result.Detail.isEmpty())
      AddLog(QStringLiteral("    ") + result.Detail);
    if (result.Outcome == TCheckOutcome::coListFailed)
      sbInfo->showMessage(result.Message);
  }
  SetStep(result.NextStep());
  EndStep();
  return result.Outcome != TCheckOutcome::coListFailed;
}

void TFrmUpdexa::ConnectTransfer(TTransfer &transfer) {
  connect(&transfer, &TTransfer::transferBegin, this, &TFrmUpdexa::TransferBegin);
  connect(&transfer, &TTransfer::transferProgress, this, &TFrmUpdexa::TransferProgress);
  connect(&transfer, &TTransfer::transferEnd, this, &TFrmUpdexa::TransferEnd);
  connect(&transfer, &TTransfer::transferStatus, this, &TFrmUpdexa::TransferStatus);
  connect(&transfer, &TTransfer::transferTry, this, &TFrmUpdexa::TransferTry);
  connect(&transfer, &TTransfer::transferTryFailed, this, &TFrmUpdexa::TransferTryFailed);
}

void TFrmUpdexa::AnalyseProgress(int count, int current) {
  pbCur->setRange(0, count);
  pbCur->setValue(current == count ? 0 : current);
  pbCur->repaint();
  QCoreApplication::processEvents();
}

void TFrmUpdexa::TransferBegin(TTransfer::TWorkMode, qint64 maximum) {
  TransferStart = QDateTime::currentDateTime();
  m_curMaximum = maximum;
  // A gauge counts in int: large files count in larger units.
  m_curShift = 0;
  while ((maximum >> m_curShift) > std::numeric_limits<int>::max())
    ++m_curShift;
  pbCur->setRange(0, static_cast<int>(maximum >> m_curShift));
  pbCur->setValue(0);
}

void TFrmUpdexa::TransferProgress(TTransfer::TWorkMode, qint64 count) {
  pbCur->setValue(static_cast<int>(std::min(count, m_curMaximum) >> m_curShift));
  const qint64 elapsedMs = TransferStart.msecsTo(QDateTime::currentDateTime());
  sbInfo->showMessage(m_speed.StatusText(count, m_curMaximum, elapsedMs));
}

void TFrmUpdexa::TransferEnd(TTransfer::TWorkMode) {
  pbCur->setValue(0);
  sbInfo->clearMessage();
}

void TFrmUpdexa::TransferStatus(int, const QString &) {}

void TFrmUpdexa::TransferTry(int n, int maxTries) {
  sbInfo->showMessage(
      QStringLiteral("正在连接服务器…（第 %1 次尝试，最多 %2 次）").arg(n).arg(maxTries));
}

void TFrmUpdexa::TransferTryFailed(int n, const QString &why) {
  // The try is over: its "connecting" line must not outlive it (a try that
  // got no answer ends without transferEnd, which clears it otherwise).
  sbInfo->clearMessage();
  AddLog(QStringLiteral("    第 %1 次尝试失败：%2").arg(n).arg(why));
}

QList<TUpdateFile *> TFrmUpdexa::Rows() const {
  // The rows were added in list order, one per entry.
  QList<TUpdateFile *> rows;
  for (const auto &entry : UpdateList)
    rows << entry.get();
  return rows;
}

void TFrmUpdexa::UpdaterRowState(int row, TStateImage image, const QString &text) {
  if (QTreeWidgetItem *item = lvFileList->topLevelItem(row)) {
    SetRowImage(item, image);
    if (!text.isEmpty())
      item->setText(4, text);
  }
}

void TFrmUpdexa::UpdaterTotalProgress(int position, int maximum) {
  pbTotal->setRange(0, std::max(maximum, 1));
  pbTotal->setValue(position);
}

void TFrmUpdexa::UpdaterCurrentFile(const QString &fileName) {
  CurrentFile = fileName;
}

void TFrmUpdexa::DownloadUpdates() {
  BeginStep();
  const bool all = m_updater->DownloadUpdates(Rows());
  DownloadedCount = m_updater->DownloadedCount;
  SetStep(all ? TWizardStep::wsInstall : TWizardStep::wsDownload);
  EndStep();
}

void TFrmUpdexa::InstallUpdates() {
  BeginStep();
  const TInstallResult result = m_updater->InstallUpdates(Rows(), lblLastVer->text());
  UpdatedCount = m_updater->UpdatedCount;
  if (result.VersionWritten) {
    AppVersion = lblLastVer->text();
    lblCurVer->setText(AppVersion);
  }
  // With only refused rows left, another try could add nothing.
  SetStep(result.AllUsableInstalled ? TWizardStep::wsExit : TWizardStep::wsInstall);
  EndStep();
  if (!result.Complete) {
    QMessageBox::information(this, kTitle, result.Message);
    return;
  }
  if (result.AskDatabase && !m_closeAfterStep) {
    QMessageBox box(QMessageBox::Question, kTitle,
                    QStringLiteral("软件更新成功.是否继续更新数据库？"),
                    QMessageBox::Yes | QMessageBox::No, this);
    if (box.exec() == QMessageBox::Yes) {
      m_updater->StartDatabaseUpdater();
      m_closeAfterStep = true;
      close();
    }
  }
}
