/*
 * Shows the update wizard and hands the user's clicks to m_wizard, which decides what happens next
 * and answers by signals. The constructor builds the controls, connects both directions and then
 * starts loading the settings; the first show event picks the page and centres the window. After
 * each stateChanged signal, ShowState reads page, step and busy flag anew, so the window keeps no
 * copy of the wizard's course beyond the last busy flag. The transfer slots share the maximum,
 * base and shift members, which TransferBegin must set before TransferProgress uses them.
 */
#include "TFrmUpdexa.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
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
#include <QWindow>

#include "PlatX11.h"
#include "UpdexaHelp.h"
#include "UpdexaLook.h"

namespace {

const QString kTitle = QStringLiteral("Updexa Wizard");

constexpr int kPictureWidth = 149;

// The file list's columns: normal widths, and the message layout that shows
// one-line messages in the first column only.
const int kColumnWidths[] = {130, 100, 80, 100, 70};
constexpr int kMessageWidth = 400;

} // namespace

TFrmUpdexa::TFrmUpdexa(const QString &appFolder, QWidget *parent)
    // Only a title and a close button: no minimise or maximise.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_wizard(appFolder) {
  setObjectName(QStringLiteral("FrmUpdexa"));
  setWindowTitle(kTitle);
  setWindowIcon(WizardIcon());
  // Must run before the connections: until then the control pointers are null, and connecting a
  // null object fails at run time with no more than a warning.
  BuildControls();

  connect(btnPre, &QPushButton::clicked, this, &TFrmUpdexa::btnPreClick);
  connect(btnNext, &QPushButton::clicked, this, &TFrmUpdexa::btnNextClick);
  connect(btnViewUpdateLog, &QPushButton::clicked, this, &TFrmUpdexa::btnViewUpdateLogClick);
  connect(btnHelp, &QPushButton::clicked, this, &TFrmUpdexa::btnHelpClick);
  // Connected after the pages were added, because adding the first tab emits currentChanged and
  // the wizard would take that for a choice of the user.
  connect(PageCtrl, &QTabWidget::currentChanged, this, &TFrmUpdexa::PageCtrlChange);
  connect(lstServer, &QListWidget::itemClicked, this, &TFrmUpdexa::lstServerClick);
  // Both signals are needed: the arrow keys change the row without a click, and a click on the row
  // that is already current changes no row. Getting both for one click does no harm, as the slot
  // only shows the address again.
  connect(lstServer, &QListWidget::currentRowChanged, this, &TFrmUpdexa::lstServerClick);
  connect(lstServer, &QListWidget::itemDoubleClicked, this, &TFrmUpdexa::lstServerDblClick);
  ConnectWizard();

  // Last, so that whatever the wizard reports while loading finds its slots connected.
  FormCreate();
}

TFrmUpdexa::~TFrmUpdexa() {
  // The controls are children of this widget and are deleted by the QWidget destructor, which runs
  // after this body, so FormDestroy can still use them.
  FormDestroy();
}

void TFrmUpdexa::BuildControls() {
  // Client area 655 by 457, fixed, centred on the screen.
  setFixedSize(655, 457);

  // The outer column holds the body row and, below it, the status bar. The body row holds the
  // picture on the left and, on the right, the pages above the buttons.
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
  // The picture fills the client height less the status bar: 457 - 22 = 435. The 22 must agree
  // with the fixed height given to sbInfo below.
  imgLogo->setPixmap(WizardPicture(kPictureWidth, 457 - 22));
  imgLogo->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  // The ignored vertical policy keeps the pixmap's height from being used as a size hint, so the
  // picture cannot push the status bar down.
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
    // Filled by lstServerClick only; btnNextClick passes its text on to the wizard.
    edtServer->setReadOnly(true);
    row->addWidget(edtServer, 1);
    l->addLayout(row);
  }
  // addTab takes ownership of the page, which was made without a parent. The order of the addTab
  // calls fixes the page indexes that ShowPage uses, so a page inserted in between would shift
  // those after it.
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
    lblNoKey = new QLabel(KeylessWarning(), TabSheet2);
    lblNoKey->setObjectName(QStringLiteral("lblNoKey"));
    lblNoKey->setStyleSheet(QStringLiteral("color: #b00000;"));
    lblNoKey->setWordWrap(true);
    // Hidden until the wizard's keylessShown signal, which is connected straight to setVisible.
    lblNoKey->hide();
    l->addWidget(lblNoKey);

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
    // Column 0 is the one that stretches (SetListLayout), so the last column must not take the
    // spare width as well.
    lvFileList->header()->setStretchLastSection(false);
    // Columns 1 and 3 are centred here and again for each row in ListRows; the two places have to
    // agree.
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
  // Only the first caption; ShowState replaces it with that of the wizard's current step.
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

  // The position in img1 is the state's number, which SetRowImage uses as the index, so the images
  // must be added in the order 0 to 3.
  for (int i = 0; i < 4; ++i)
    img1 << StateImage(i);
}

// Lists every path from the wizard to the window. The slots only change what is shown, apart from
// AskDatabase, which returns an answer, and the close request.
void TFrmUpdexa::ConnectWizard() {
  TUpdexaWizard *w = &m_wizard;
  connect(w, &TUpdexaWizard::stateChanged, this, &TFrmUpdexa::ShowState);
  connect(w, &TUpdexaWizard::message, this, &TFrmUpdexa::ShowMessage);
  connect(w, &TUpdexaWizard::askDatabase, this, &TFrmUpdexa::AskDatabase);
  // Goes through the normal close, so closeEvent and FormCloseQuery still run and can keep the
  // window open.
  connect(w, &TUpdexaWizard::closeWanted, this, &QWidget::close);
  connect(w, &TUpdexaWizard::keylessShown, lblNoKey, &QLabel::setVisible);
  connect(w, &TUpdexaWizard::stayAbove, this, &TFrmUpdexa::StayAbove);
  connect(w, &TUpdexaWizard::logLine, this, &TFrmUpdexa::AddLog);
  // A lambda, because showMessage has a second parameter for the time-out and a plain member
  // pointer cannot use its default value.
  connect(w, &TUpdexaWizard::statusText, sbInfo,
          [this](const QString &text) { sbInfo->showMessage(text); });
  connect(w, &TUpdexaWizard::currentVersionShown, lblCurVer, &QLabel::setText);
  connect(w, &TUpdexaWizard::latestVersionShown, this,
          [this](const QString &version, const QString &date) {
            lblLastVer->setText(version);
            lblLastDate->setText(date);
          });
  connect(w, &TUpdexaWizard::gaugesReset, this, &TFrmUpdexa::ResetGauges);
  connect(w, &TUpdexaWizard::listCleared, lvFileList, &QTreeWidget::clear);
  connect(w, &TUpdexaWizard::messageRow, this, &TFrmUpdexa::SetMessageRow);
  connect(w, &TUpdexaWizard::listLayout, this, &TFrmUpdexa::SetListLayout);
  connect(w, &TUpdexaWizard::rowsListed, this, &TFrmUpdexa::ListRows);
  connect(w, &TUpdexaWizard::rowState, this, &TFrmUpdexa::SetRowState);
  connect(w, &TUpdexaWizard::totalProgress, this, &TFrmUpdexa::SetTotalProgress);
  connect(w, &TUpdexaWizard::analyseProgress, this, &TFrmUpdexa::AnalyseProgress);
  connect(w, &TUpdexaWizard::transferBegin, this, &TFrmUpdexa::TransferBegin);
  connect(w, &TUpdexaWizard::transferProgress, this, &TFrmUpdexa::TransferProgress);
  connect(w, &TUpdexaWizard::transferEnd, this, &TFrmUpdexa::TransferEnd);
  connect(w, &TUpdexaWizard::transferStatus, this, &TFrmUpdexa::TransferStatus);
  connect(w, &TUpdexaWizard::transferTry, this, &TFrmUpdexa::TransferTry);
  connect(w, &TUpdexaWizard::transferTryFailed, this, &TFrmUpdexa::TransferTryFailed);
}

void TFrmUpdexa::FormCreate() {
  // Disabled at the start; from then on ShowState sets it from the wizard's BackEnabled.
  btnPre->setEnabled(false);
  LoadSettings();
}

void TFrmUpdexa::FormShow() {
  ShowPage(wpServer);
  btnNext->setFocus();
  // Without the tab bar the pages change only through the buttons and the wizard.
  PageCtrl->tabBar()->hide();
  // Centred on the screen.
  if (QScreen *screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    // Both centres are rounded down: in an available area of 1920 by 1040 at 0,0 the centre is
    // 959,519, that of the window 327,228, so it goes to 632,291.
    move(area.center() - rect().center());
  }
}

void TFrmUpdexa::FormDestroy() {
  lvFileList->clear();
}

void TFrmUpdexa::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Show events come again whenever the window is hidden and shown. The flag limits FormShow to
  // the first one, so a later one neither returns to the server page nor moves the window.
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

// Closing has to pass two tests: the user's answer, asked only if the wizard wants it, and then
// the wizard's own Leave. If either fails, closeEvent ignores the event and the window stays.
bool TFrmUpdexa::FormCloseQuery() {
  if (m_wizard.AsksBeforeClose()) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("信息提示"),
                    QStringLiteral("尚未更新完毕，要退出吗？"), QMessageBox::Yes | QMessageBox::No,
                    this);
    // No is the default, so pressing Enter without reading does not break off the update; any
    // result but Yes keeps the window open.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
      return false;
  }
  return m_wizard.Leave();
}

void TFrmUpdexa::LoadSettings() {
  // The servers are listed once the wizard has read them (on the side).
  connect(&m_wizard, &TUpdexaWizard::settingsLoaded, this, [this] {
    lstServer->clear();
    lstServer->addItems(m_wizard.ServerNames());
  });
  m_wizard.LoadSettings();
}

void TFrmUpdexa::PageCtrlChange(int index) {
  // Reached only by page changes that ShowPage did not make, since ShowPage blocks the signal.
  m_wizard.PageChangedByUser(index);
}

void TFrmUpdexa::lstServerClick() {
  // An empty answer leaves the last address in the field.
  const QString shown = m_wizard.ServerShown(lstServer->currentRow());
  if (!shown.isEmpty())
    edtServer->setText(shown);
}

void TFrmUpdexa::lstServerDblClick() {
  if (m_wizard.Busy())
    return; // a double click queued while a step ran starts nothing
  // Brings the address in line with the row first, because btnNextClick sends the field's text.
  // click() does nothing on a disabled button, so this path obeys the same lock as the mouse.
  lstServerClick();
  btnNext->click();
}

void TFrmUpdexa::btnPreClick() {
  m_wizard.Back();
  btnNext->setFocus();
}

void TFrmUpdexa::btnViewUpdateLogClick() {
  m_wizard.ShowLog();
}

void TFrmUpdexa::btnHelpClick() {
  m_wizard.ShowHelp();
}

void TFrmUpdexa::btnNextClick() {
  // Passes both the row and the address; which of them counts is for the wizard to decide.
  m_wizard.Next(lstServer->currentRow(), edtServer->text());
}

// The controls that start a step or change the next one.
QList<QWidget *> TFrmUpdexa::StepControls() const {
  // ShowState disables these together while a step runs, so a new control that can start a step
  // belongs in this list.
  return {btnPre, btnNext, btnViewUpdateLog, btnHelp, lstServer};
}

void TFrmUpdexa::ShowState() {
  ShowPage(m_wizard.Page());
  btnNext->setText(StepCaption(m_wizard.Step()));
  const bool busy = m_wizard.Busy();
  for (QWidget *w : StepControls())
    w->setEnabled(!busy);
  // Must follow the loop, which has just enabled btnPre along with the others if the wizard is
  // idle; whether there is a step to go back to is known only to BackEnabled.
  btnPre->setEnabled(m_wizard.BackEnabled());
  // The disabled button lost the focus: Enter and Space drive the wizard again.
  if (m_wasBusy && !busy)
    btnNext->setFocus();
  // Stored last, since the test above needs the previous value. Focus moves only when busy turns
  // to idle, so other state changes do not pull it away from the control in use.
  m_wasBusy = busy;
}

void TFrmUpdexa::ShowPage(int index) {
  // Changes made by code are not the user's: PageCtrlChange is not run.
  const QSignalBlocker block(PageCtrl);
  PageCtrl->setCurrentIndex(index);
}

void TFrmUpdexa::ShowMessage(const QString &text) {
  // Modal: it returns only when the user closes the box, but events go on being handled meanwhile,
  // so other slots can run before it returns.
  QMessageBox::information(this, kTitle, text);
}

void TFrmUpdexa::AskDatabase() {
  QMessageBox box(QMessageBox::Question, kTitle,
                  QStringLiteral("软件更新成功.是否继续更新数据库？"),
                  QMessageBox::Yes | QMessageBox::No, this);
  // The wizard gets an answer in every case; closing the box without choosing Yes counts as no.
  m_wizard.DatabaseAnswer(box.exec() == QMessageBox::Yes);
}

// Switches the list between one wide column for messages and the five columns of the file table.
// Columns are only hidden, so their cells keep their contents.
void TFrmUpdexa::SetListLayout(bool messageMode) {
  QHeaderView *header = lvFileList->header();
  if (messageMode) {
    for (int c = 1; c < 5; ++c)
      header->hideSection(c);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    lvFileList->setColumnWidth(0, kMessageWidth);
  } else {
    // Starts at 1 because column 0 is stretched below. The fixed columns take 100 + 80 + 100 + 70
    // = 350 pixels and the file name gets the rest.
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
  // Keeps the newest line in view, even if the user had scrolled up.
  memUpdateLog->verticalScrollBar()->setValue(memUpdateLog->verticalScrollBar()->maximum());
}

void TFrmUpdexa::ResetGauges() {
  // The range 0 to 1 with value 0 draws an empty gauge; with 0 to 0 Qt would draw a moving busy
  // indicator.
  pbCur->setRange(0, 1);
  pbCur->setValue(0);
  pbTotal->setRange(0, 1);
  pbTotal->setValue(0);
}

void TFrmUpdexa::SetRowImage(QTreeWidgetItem *item, TStateImage image) {
  item->setIcon(0, img1.value(image));
  // The number is kept next to the icon because an icon cannot be turned back into its state; code
  // that inspects a row reads this role.
  item->setData(0, StateImageRole, int(image));
}

void TFrmUpdexa::SetMessageRow(const QString &text, TStateImage image) {
  // Reuses the first row, so a new message replaces the last one and does not add a line. File
  // rows must have been cleared before, or the first of them would be overwritten.
  QTreeWidgetItem *item = lvFileList->topLevelItem(0);
  if (!item)
    item = new QTreeWidgetItem(lvFileList);
  item->setText(0, text);
  item->setToolTip(0, text); // a long message is cut in the column
  SetRowImage(item, image);
}

void TFrmUpdexa::ListRows(const QList<TFileRow> &rows) {
  // Replaces the whole list. The rows keep the order they come in, and SetRowState later finds
  // them by that index, so sorting the view would mark the wrong files.
  lvFileList->clear();
  for (const TFileRow &row : rows) {
    // The tree passed as parent appends the item and owns it; clear() deletes it.
    auto *item = new QTreeWidgetItem(lvFileList);
    item->setText(0, row.FileName);
    item->setText(1, row.Date);
    item->setText(2, row.Version);
    item->setText(3, row.LocalState);
    item->setText(4, row.UpdateState);
    item->setTextAlignment(1, Qt::AlignCenter);
    item->setTextAlignment(3, Qt::AlignCenter);
    // Cut texts can be read whole; a refused row says why in every column.
    for (int c = 0; c < 5; ++c)
      item->setToolTip(c, row.Tip.isEmpty() ? item->text(c) : item->text(c) + "\n" + row.Tip);
    SetRowImage(item, row.Image);
  }
}

void TFrmUpdexa::SetRowState(int row, TStateImage image, const QString &text) {
  // An index without a row gives null and the report is dropped. An empty text changes only the
  // image and leaves the words in the last column.
  if (QTreeWidgetItem *item = lvFileList->topLevelItem(row)) {
    SetRowImage(item, image);
    if (!text.isEmpty()) {
      item->setText(4, text);
      // A refused row keeps the tip set by ListRows, which holds the reason; overwriting it would
      // leave just the short state text.
      if (text != RefusedStateText())
        item->setToolTip(4, text);
    }
  }
}

void TFrmUpdexa::StayAbove() {
  // The program just started would cover the wizard and its buttons.
  if (QWindow *handle = windowHandle())
    platx11::SetAbove(handle, true);
  raise();
  activateWindow();
}

void TFrmUpdexa::SetTotalProgress(int position, int maximum) {
  // At least 1, so a total of 0 shows an empty gauge and not Qt's busy indicator.
  pbTotal->setRange(0, std::max(maximum, 1));
  pbTotal->setValue(position);
}

void TFrmUpdexa::AnalyseProgress(int count, int current) {
  pbCur->setRange(0, count);
  // The last count empties the gauge instead of filling it: with 5 files, 4 shows as 4 of 5 and 5
  // shows as 0, ready for the first transfer.
  pbCur->setValue(current == count ? 0 : current);
}

void TFrmUpdexa::TransferBegin(TTransfer::TWorkMode, qint64 maximum) {
  TransferStart = QDateTime::currentDateTime();
  m_curMaximum = maximum;
  // -1 marks that no count has arrived yet; the first TransferProgress replaces it.
  m_curBase = -1;
  // A gauge counts in int: large files count in larger units.
  m_curShift = 0;
  // Halves the size until it fits: 5000000000 bytes exceed 2147483647, and so does half of that,
  // but a quarter, 1250000000, fits. The shift is then 2 and the gauge counts in units of 4 bytes.
  while ((maximum >> m_curShift) > std::numeric_limits<int>::max())
    ++m_curShift;
  // A maximum of 0 gives the range 0 to 0, which Qt draws as a busy indicator.
  pbCur->setRange(0, static_cast<int>(maximum >> m_curShift));
  pbCur->setValue(0);
}

void TFrmUpdexa::TransferProgress(TTransfer::TWorkMode, qint64 count) {
  // Uses the shift chosen in TransferBegin, so value and range have the same unit. A count above
  // the announced size is cut to it, which also keeps the result within an int.
  pbCur->setValue(static_cast<int>(std::min(count, m_curMaximum) >> m_curShift));
  const qint64 elapsedMs = TransferStart.msecsTo(QDateTime::currentDateTime());
  // A resumed transfer counts from the bytes an earlier try left: the
  // speed is that of this try's bytes.
  if (m_curBase < 0)
    m_curBase = count;
  // Passes the bytes of this try and the size of what it had to fetch: for a 100 MB file resumed
  // at 40 MB, a count of 55 MB gives 15 of 60. The lower limit of 0 keeps the size from going
  // negative when the announced maximum is below the first count.
  sbInfo->showMessage(m_speed.StatusText(count - m_curBase,
                                         std::max<qint64>(m_curMaximum - m_curBase, 0), elapsedMs));
}

void TFrmUpdexa::TransferEnd(TTransfer::TWorkMode) {
  // Empties only the gauge of the current file; the total is moved by SetTotalProgress alone.
  pbCur->setValue(0);
  sbInfo->clearMessage();
}

void TFrmUpdexa::TransferStatus(int, const QString &) {}

void TFrmUpdexa::TransferTry(int n, int maxTries) {
  // Shown without a time-out, so it stays until progress text replaces it or TransferEnd or
  // TransferTryFailed clears it.
  sbInfo->showMessage(
      QStringLiteral("正在连接服务器…（第 %1 次尝试，最多 %2 次）").arg(n).arg(maxTries));
}

void TFrmUpdexa::TransferTryFailed(int n, const QString &why) {
  // The try is over: its "connecting" line must not outlive it (a try that
  // got no answer ends without transferEnd, which clears it otherwise).
  sbInfo->clearMessage();
  // The status line is gone by now, so the reason is kept in the log, where the user can read it
  // after later tries.
  AddLog(QStringLiteral("    第 %1 次尝试失败：%2").arg(n).arg(why));
}
