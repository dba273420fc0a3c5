/*
 * Builds the options dialog's five tab pages in code and moves values between the widgets, the
 * shared PlayerSettings record and the ini file. The constructor creates the widgets once; a
 * programmatic show then reloads them through FormShow, so edits live only in the widgets until
 * btnOKClick copies them back, saves them and applies the file associations. The device page works
 * apart from that: a side job delivers the device lists, the combos index into them, and a choice
 * counts at once through CaptureDevicesChanged and CaptureChoiceChanged. Combo rows and the lists
 * behind them must keep the same order, because the getters look up by current index.
 */
#include "TFrmOption.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "CaptureFormats.h"
#include "TAssoTree.h"
#include "TAudioSources.h"
#include "TDeviceControls.h"
#include "TFileAssociations.h"
#include "TFrmDeviceControls.h"
#include "TMimeStore.h"
#include "TOptionValues.h"
#include "TUprightTabStyle.h"
#include "UOptionControls.h"
#include "UPublic.h"
#include "UPublicUi.h"

using namespace optionui;

// settings is held by reference, so the record must outlive the dialog. m_store has to be created
// before m_asso, which is built on *m_store; the declaration order in the class decides this, not
// the order written here.
TFrmOption::TFrmOption(PlayerSettings &settings, const QString &iniFile, const QString &appFolder,
                       QWidget *parent, TDeviceListing listing)
    : QDialog(parent), m_settings(settings), m_iniFile(iniFile), m_appFolder(appFolder),
      m_store(std::make_unique<TMimeStore>()),
      m_asso(std::make_unique<TFileAssociations>(appFolder, *m_store)),
      m_sources(std::make_unique<TAudioSources>()) {
  setObjectName(QStringLiteral("FrmOption"));
  setWindowTitle(QStringLiteral("高级设置"));
  // Fixed border with only a close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  // BuildAssoPage dereferences m_asso, so the pages can only be built once the initialisers have
  // run.
  BuildPages();
  setFixedSize(442, 316);
  // Comes after BuildPages because DevicesEnumerated fills the combos made there. With Later the
  // combos stay empty and DevicesReady() stays false until StartDeviceEnumeration is called from
  // elsewhere.
  if (listing == TDeviceListing::AtOnce)
    StartDeviceEnumeration();
}

// Defined here and not in the class, because the header only forward-declares the types held by
// unique_ptr and deleting them needs their full definitions.
TFrmOption::~TFrmOption() {
  // The listing hands back its lists only; nothing of the dialog is left to it.
  m_listing.Cancel();
}

// ---------------------------------------------------------------- pages

void TFrmOption::BuildPages() {
  PageCtrl = new QTabWidget(this);
  PageCtrl->setObjectName(QStringLiteral("PageCtrl"));
  PageCtrl->setTabPosition(QTabWidget::West);
  // QWidget::setStyle does not take ownership, so the style is parented to PageCtrl to be deleted
  // with it.
  auto *tabStyle = new TUprightTabStyle;
  tabStyle->setParent(PageCtrl);
  PageCtrl->tabBar()->setStyle(tabStyle);
  // The pages are made without a parent; addTab gives them to the tab widget. The general page
  // must stay first, as FormShow opens on index 0.
  PageCtrl->addTab(BuildGeneralPage(), QStringLiteral("全局控制"));
  PageCtrl->addTab(BuildDevicePage(), QStringLiteral("音频视频"));
  PageCtrl->addTab(BuildDirPage(), QStringLiteral("目录"));
  PageCtrl->addTab(BuildAssoPage(), QStringLiteral("格式关联"));
  PageCtrl->addTab(BuildOtherPage(), QStringLiteral("其他"));

  btnOK = Button(QStringLiteral("btnOK"), QStringLiteral("确定"), this);
  btnOK->setDefault(true);
  btnOK->setAutoDefault(true);
  btnClose = Button(QStringLiteral("btnClose"), QStringLiteral("取消"), this);
  connect(btnOK, &QPushButton::clicked, this, &TFrmOption::btnOKClick);
  connect(btnClose, &QPushButton::clicked, this, &TFrmOption::btnCloseClick);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnClose);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(PageCtrl, 1);
  layout->addLayout(buttons);
}

// Makes the check boxes for the playlist and file playback options. Their position in
// cgPlayListItems and cgFilePlayItems is their only link to the option they stand for.
QWidget *TFrmOption::BuildGeneralPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("tsGernal"));
  cgPlayList = new QGroupBox(QStringLiteral("播放列表"), page);
  cgPlayList->setObjectName(QStringLiteral("cgPlayList"));
  // The order is a contract: text i belongs to PlayList[i] in TOptionValues, and the same i goes
  // to PlayListItemExcludedBy. Moving or inserting a text means changing those and the loops to 7
  // as well.
  const char *playList[] = {"自动添加相似连续文件到列表",
                            "退出播放器时自动清空列表",
                            "添加新文件前自动清空列表(从列表中添加不清空)",
                            "启动时播放器加载上次列表",
                            "加载列表时仅加载有效文件",
                            "加载文件时自动打开播放列表",
                            "自动添加目录下所有文件"};
  auto *pl = new QVBoxLayout(cgPlayList);
  pl->setSpacing(1);
  for (int i = 0; i < 7; ++i) {
    QCheckBox *c =
        Check(QStringLiteral("cgPlayList%1").arg(i), QString::fromUtf8(playList[i]), cgPlayList);
    // Uses clicked, which setChecked does not emit. Loading values therefore never runs the
    // exclusion rule, and unticking the excluded box does not call back into it.
    connect(c, &QCheckBox::clicked, this, [this, i] { cgPlayListChange(i); });
    cgPlayListItems << c;
    pl->addWidget(c);
  }
  cgFilePlay = new QGroupBox(QStringLiteral("文件播放"), page);
  cgFilePlay->setObjectName(QStringLiteral("cgFilePlay"));
  auto *fp = new QVBoxLayout(cgFilePlay);
  fp->setSpacing(1);
  for (const char *text : {"打开文件后自动切换到全屏模式", "全屏播放结束后返回窗口模式"}) {
    // The name takes the list size before the box is appended, so the boxes become cgFilePlay0 and
    // cgFilePlay1, matching their index in FilePlay.
    QCheckBox *c = Check(QStringLiteral("cgFilePlay%1").arg(cgFilePlayItems.size()),
                         QString::fromUtf8(text), cgFilePlay);
    cgFilePlayItems << c;
    fp->addWidget(c);
  }
  auto *layout = new QVBoxLayout(page);
  layout->addWidget(cgPlayList);
  layout->addWidget(cgFilePlay);
  layout->addStretch();
  return page;
}

// Lays out the capture widgets and wires them. The combos start empty; DevicesEnumerated fills
// them later.
QWidget *TFrmOption::BuildDevicePage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("tsDevice"));
  cmbVideoCapFilter =
      Combo(QStringLiteral("cmbVideoCapFilter"), QStringLiteral("视频设备："), page);
  cmbVideoFormat = Combo(QStringLiteral("cmbVideoFormat"), QStringLiteral("视频格式："), page);
  cmbAudioCapFilter =
      Combo(QStringLiteral("cmbAudioCapFilter"), QStringLiteral("音频设备："), page);
  cmbAudioFormat = Combo(QStringLiteral("cmbAudioFormat"), QStringLiteral("音频格式："), page);
  cmbAudioInput = Combo(QStringLiteral("cmbAudioInput"), QStringLiteral("音频输入："), page);
  btnVideoPro = Button(QStringLiteral("btnVideoPro"), QStringLiteral("视频属性"), page);
  btnAudioPro = Button(QStringLiteral("btnAudioPro"), QStringLiteral("音频属性"), page);
  // Both property buttons stay disabled until a device is current and DeviceHasControls finds
  // something to show for it.
  btnVideoPro->setEnabled(false);
  btnAudioPro->setEnabled(false);
  // The caption text and its font are kept in the file but not offered.
  edtText = Edit(QStringLiteral("edtText"), page);
  btnTextFont = Button(QStringLiteral("btnTextFont"), QStringLiteral("字幕字体"), page);
  auto *lblText = Label(QStringLiteral("混合字幕："), edtText, page);
  // Hidden widgets take no room in the grid, yet edtText still carries the caption text from
  // ShowValues to ShownValues, so pressing OK does not lose it.
  edtText->hide();
  btnTextFont->hide();
  lblText->hide();

  auto *grid = new QGridLayout(page);
  grid->addWidget(Label(QStringLiteral("视频设备："), cmbVideoCapFilter, page), 0, 0);
  grid->addWidget(cmbVideoCapFilter, 0, 1);
  grid->addWidget(btnVideoPro, 0, 2);
  grid->addWidget(Label(QStringLiteral("视频格式："), cmbVideoFormat, page), 1, 0);
  grid->addWidget(cmbVideoFormat, 1, 1, 1, 2);
  grid->addWidget(Label(QStringLiteral("音频设备："), cmbAudioCapFilter, page), 2, 0);
  grid->addWidget(cmbAudioCapFilter, 2, 1);
  grid->addWidget(btnAudioPro, 2, 2);
  grid->addWidget(Label(QStringLiteral("音频格式："), cmbAudioFormat, page), 3, 0);
  grid->addWidget(cmbAudioFormat, 3, 1, 1, 2);
  grid->addWidget(Label(QStringLiteral("音频输入："), cmbAudioInput, page), 4, 0);
  grid->addWidget(cmbAudioInput, 4, 1, 1, 2);
  grid->addWidget(lblText, 5, 0);
  grid->addWidget(edtText, 5, 1);
  grid->addWidget(btnTextFont, 5, 2);
  grid->setRowStretch(6, 1);
  grid->setColumnStretch(1, 1);

  // activated comes only from a choice by the user, not from clear, addItem or setCurrentIndex.
  // That is why DevicesEnumerated has to call both handlers itself after filling the device
  // combos.
  connect(cmbVideoCapFilter, &QComboBox::activated, this, &TFrmOption::cmbVideoCapFilterChange);
  connect(cmbAudioCapFilter, &QComboBox::activated, this, &TFrmOption::cmbAudioCapFilterChange);
  // currentIndexChanged also fires for changes made by code, so refilling a combo can send
  // CaptureChoiceChanged several times. Receivers must cope with the states in between.
  connect(cmbVideoFormat, &QComboBox::currentIndexChanged, this, &TFrmOption::cmbVideoFormatChange);
  for (QComboBox *c : {cmbVideoFormat, cmbAudioFormat, cmbAudioInput})
    connect(c, &QComboBox::currentIndexChanged, this, &TFrmOption::CaptureChoiceChanged);
  // Forwards a device change as a choice change, so a listener that needs both can connect to
  // CaptureChoiceChanged alone.
  connect(this, &TFrmOption::CaptureDevicesChanged, this, &TFrmOption::CaptureChoiceChanged);
  // cmbVideoFormat is left out because cmbVideoFormatChange already sets its tooltip.
  for (QComboBox *c : {cmbAudioFormat, cmbAudioInput, cmbVideoCapFilter, cmbAudioCapFilter})
    connect(c, &QComboBox::currentIndexChanged, c, [c] { c->setToolTip(c->currentText()); });
  connect(btnVideoPro, &QPushButton::clicked, this, &TFrmOption::btnVideoProClick);
  connect(btnAudioPro, &QPushButton::clicked, this, &TFrmOption::btnAudioProClick);
  return page;
}

// Lays out the recording, compression and snapshot folders with the rules for compressing. The
// edit fields can be typed into directly; the browse buttons only replace their text.
QWidget *TFrmOption::BuildDirPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("tsDir"));
  edtVideoDir = Edit(QStringLiteral("edtVideoDir"), page);
  btnVideoDir = Button(QStringLiteral("btnVideoDir"), QStringLiteral("浏览"), page);
  btnVideoDir->setAccessibleName(QStringLiteral("浏览 录像目录"));
  chkCompress = Check(QStringLiteral("chkCompress"), QStringLiteral("录像完成后立即压缩 "), page);
  chkPart = Check(QStringLiteral("chkPart"), QStringLiteral("磁盘剩余空间少于 "), page);
  edtSize = Edit(QStringLiteral("edtSize"), page);
  edtSize->setAccessibleName(QStringLiteral("磁盘剩余空间 (M)"));
  edtSize->setMaximumWidth(70);
  chkDelFile = Check(QStringLiteral("chkDelFile"), QStringLiteral("压缩完成后删除原文件 "), page);
  edtCompressDir = Edit(QStringLiteral("edtCompressDir"), page);
  btnCompressDir = Button(QStringLiteral("btnCompressDir"), QStringLiteral("浏览"), page);
  btnCompressDir->setAccessibleName(QStringLiteral("浏览 压缩后文件存放的目录"));
  edtCaptureDir = Edit(QStringLiteral("edtCaptureDir"), page);
  btnCaptureDir = Button(QStringLiteral("btnCaptureDir"), QStringLiteral("浏览"), page);
  btnCaptureDir->setAccessibleName(QStringLiteral("浏览 抓图目录"));

  auto *grid = new QGridLayout(page);
  grid->addWidget(Label(QStringLiteral("录像目录："), edtVideoDir, page), 0, 0, 1, 2);
  grid->addWidget(edtVideoDir, 1, 0);
  grid->addWidget(btnVideoDir, 1, 1);
  grid->addWidget(chkCompress, 2, 0, 1, 2);
  auto *part = new QHBoxLayout;
  part->addWidget(chkPart);
  part->addWidget(edtSize);
  part->addWidget(Label(QStringLiteral("M  时压缩"), edtSize, page));
  part->addStretch();
  grid->addLayout(part, 3, 0, 1, 2);
  grid->addWidget(chkDelFile, 4, 0, 1, 2);
  grid->addWidget(Label(QStringLiteral("压缩后文件存放的目录：   "), edtCompressDir, page), 5, 0, 1,
                  2);
  grid->addWidget(edtCompressDir, 6, 0);
  grid->addWidget(btnCompressDir, 6, 1);
  grid->addWidget(Label(QStringLiteral("抓图目录："), edtCaptureDir, page), 7, 0, 1, 2);
  grid->addWidget(edtCaptureDir, 8, 0);
  grid->addWidget(btnCaptureDir, 8, 1);
  grid->setRowStretch(9, 1);
  grid->setVerticalSpacing(3);

  // Runs on a user's click only, so ShowValues has to set the enabled state of edtSize itself.
  connect(chkPart, &QCheckBox::clicked, this, &TFrmOption::chkPartClick);
  connect(btnVideoDir, &QPushButton::clicked, this, &TFrmOption::btnVideoDirClick);
  connect(btnCompressDir, &QPushButton::clicked, this, &TFrmOption::btnCompressDirClick);
  connect(btnCaptureDir, &QPushButton::clicked, this, &TFrmOption::btnCaptureDirClick);
  return page;
}

// Builds the association page. The tree widget gets its rows only when FormShow calls Fill, after
// the type list has been built.
QWidget *TFrmOption::BuildAssoPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("tsAssoFile"));
  tvAssoFile = new QTreeWidget(page);
  tvAssoFile->setObjectName(QStringLiteral("tvAssoFile"));
  tvAssoFile->setAccessibleName(QStringLiteral("格式关联"));
  tvAssoFile->setHeaderHidden(true);
  tvAssoFile->setSelectionMode(QAbstractItemView::ExtendedSelection);
  btnAssoFileSelAll = Button(QStringLiteral("btnAssoFileSelAll"), QStringLiteral("全选"), page);
  btnAssoFileSelNo = Button(QStringLiteral("btnAssoFileSelNo"), QStringLiteral("全部取消"), page);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnAssoFileSelAll);
  buttons->addWidget(btnAssoFileSelNo);
  auto *layout = new QVBoxLayout(page);
  layout->addWidget(tvAssoFile, 1);
  layout->addLayout(buttons);
  connect(btnAssoFileSelAll, &QPushButton::clicked, this, &TFrmOption::btnAssoFileSelAllClick);
  connect(btnAssoFileSelNo, &QPushButton::clicked, this, &TFrmOption::btnAssoFileSelNoClick);
  m_assoTree = new TAssoTree(tvAssoFile, *m_asso);
  return page;
}

// Builds the page for the minimal window, the remembered positions and hardware decoding.
QWidget *TFrmOption::BuildOtherPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("tsOther"));
  cgMinForm = new QGroupBox(QStringLiteral("最小界面时显示"), page);
  cgMinForm->setObjectName(QStringLiteral("cgMinForm"));
  auto *columns = new QHBoxLayout(cgMinForm);
  // The order gives the index into MinForm: the menu bar is 0 and the status bar is 3. ShowValues
  // and ShownValues loop over exactly these four.
  for (const char *text : {"菜单栏", "控制栏", "进度条", "状态栏"}) {
    QCheckBox *c = Check(QStringLiteral("cgMinForm%1").arg(cgMinFormItems.size()),
                         QString::fromUtf8(text), cgMinForm);
    cgMinFormItems << c;
    columns->addWidget(c);
  }
  auto *note = new QLabel(QStringLiteral("提示：最小界面时若正在使用皮肤,菜单栏将不会隐藏"), page);
  note->setObjectName(QStringLiteral("lblMinFormNote"));
  note->setStyleSheet(QStringLiteral("color: red;"));
  note->setWordWrap(true);
  chkFormPos = Check(QStringLiteral("chkFormPos"), QStringLiteral("记住窗体位置"), page);
  chkResume = Check(QStringLiteral("chkResume"), QStringLiteral("记住播放位置"), page);
  chkHardwareDecoding =
      Check(QStringLiteral("chkHardwareDecoding"), QStringLiteral("使用硬件解码"), page);
  auto *layout = new QVBoxLayout(page);
  layout->addWidget(cgMinForm);
  layout->addWidget(note);
  layout->addWidget(chkFormPos);
  layout->addWidget(chkResume);
  layout->addWidget(chkHardwareDecoding);
  layout->addStretch();
  return page;
}

// ---------------------------------------------------------------- showing

void TFrmOption::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for example when a minimised window is
  // restored. Reloading then would throw away what the user has typed so far.
  if (!event->spontaneous())
    FormShow();
}

// Brings the widgets in line with the current settings at each programmatic show, so edits left
// behind by a cancelled dialog disappear.
void TFrmOption::FormShow() {
  // Writes into the shared record at once, so the caption font is refreshed from the ini file even
  // if the dialog is cancelled afterwards.
  m_settings.CaptionFont = LoadCaptionFont(m_iniFile);
  // The in-memory values, which the recorder may have changed.
  ShowValues(TOptionValues::Of(
      m_settings, ReadIniValue(m_iniFile, QStringLiteral("Font"), QStringLiteral("Text"), {})));
  // These three calls depend on their order: the list is built, the types registered for this
  // player are marked in it, and only then does Fill put the result into the tree.
  m_asso->BuildTypeTree();
  m_asso->MarkRegisteredTypes(PlayerPath());
  m_assoTree->Fill();
  PageCtrl->setCurrentIndex(0);
  btnOK->setFocus();
}

// Copies values into the widgets. setChecked emits no clicked signal, so neither the exclusion
// rule nor chkPartClick runs, and stored combinations appear exactly as they are.
void TFrmOption::ShowValues(const TOptionValues &v) {
  for (int i = 0; i < 7; ++i)
    cgPlayListItems[i]->setChecked(v.PlayList[i]);
  for (int i = 0; i < 2; ++i)
    cgFilePlayItems[i]->setChecked(v.FilePlay[i]);
  for (int i = 0; i < 4; ++i)
    cgMinFormItems[i]->setChecked(v.MinForm[i]);
  chkFormPos->setChecked(v.FormPos);
  chkResume->setChecked(v.Resume);
  chkHardwareDecoding->setChecked(v.HardwareDecoding);
  edtVideoDir->setText(v.VideoDir);
  edtCompressDir->setText(v.CompressDir);
  edtCaptureDir->setText(v.CapDir);
  chkCompress->setChecked(v.IsCompress);
  chkPart->setChecked(v.IsPart);
  edtSize->setText(v.PartSize);
  // Takes over what chkPartClick does on a click: the size can be edited only while its check box
  // is ticked.
  edtSize->setEnabled(v.IsPart);
  chkDelFile->setChecked(v.IsDelFile);
  edtText->setText(v.CaptionText);
}

// The counterpart of ShowValues; an option added to one must be added to the other, or OK would
// store its default. Texts are taken as typed, without a range or path check. PartSize is read
// even while edtSize is disabled, so unticking the box keeps the number.
TOptionValues TFrmOption::ShownValues() const {
  TOptionValues v;
  for (int i = 0; i < 7; ++i)
    v.PlayList[i] = cgPlayListItems[i]->isChecked();
  for (int i = 0; i < 2; ++i)
    v.FilePlay[i] = cgFilePlayItems[i]->isChecked();
  for (int i = 0; i < 4; ++i)
    v.MinForm[i] = cgMinFormItems[i]->isChecked();
  v.FormPos = chkFormPos->isChecked();
  v.Resume = chkResume->isChecked();
  v.HardwareDecoding = chkHardwareDecoding->isChecked();
  v.VideoDir = edtVideoDir->text();
  v.CompressDir = edtCompressDir->text();
  v.CapDir = edtCaptureDir->text();
  v.IsCompress = chkCompress->isChecked();
  v.IsPart = chkPart->isChecked();
  v.PartSize = edtSize->text();
  v.IsDelFile = chkDelFile->isChecked();
  v.CaptionText = edtText->text();
  return v;
}

// Joins without a separator, so m_appFolder must end in a slash: "/opt/app/" gives
// "/opt/app/KxPlayer", while "/opt/app" would give "/opt/appKxPlayer". FormShow marks and
// btnOKClick applies with this same path, which lets an association made earlier be recognised.
QString TFrmOption::PlayerPath() const {
  return m_appFolder + QStringLiteral("KxPlayer");
}

// ---------------------------------------------------------------- general

void TFrmOption::cgPlayListChange(int index) {
  // A negative result means that the item excludes nothing. The partner is cleared only when this
  // item has just been ticked; unticking an item never ticks the other.
  const int excluded = TOptionValues::PlayListItemExcludedBy(index);
  if (excluded >= 0 && cgPlayListItems[index]->isChecked())
    cgPlayListItems[excluded]->setChecked(false);
}

void TFrmOption::chkPartClick() {
  edtSize->setEnabled(chkPart->isChecked());
  // Ticking the disk space rule also ticks deletion of the original file. It is only a preset: the
  // user can untick it again, and unticking chkPart leaves it as it is.
  if (chkPart->isChecked())
    chkDelFile->setChecked(true);
}

// Passes the current text to the folder chooser and replaces it only when the trimmed result is
// not empty; otherwise the field keeps its old folder.
void TFrmOption::BrowseInto(QLineEdit *edit, const QString &caption) {
  const QString folder = BrowseFolder(caption, edit->text()).trimmed();
  if (!folder.isEmpty())
    edit->setText(folder);
}

void TFrmOption::btnVideoDirClick() {
  BrowseInto(edtVideoDir, QStringLiteral("请选择一个存放录像的目录："));
}

void TFrmOption::btnCompressDirClick() {
  BrowseInto(edtCompressDir, QStringLiteral("请选择一个存放压缩文件的目录："));
}

void TFrmOption::btnCaptureDirClick() {
  BrowseInto(edtCaptureDir, QStringLiteral("请选择一个抓图目录："));
}

// ---------------------------------------------------------------- associations

void TFrmOption::btnAssoFileSelAllClick() {
  // Leaves the registered associations alone: ApplyTypeTree runs only from btnOKClick, so
  // cancelling after this has no effect on them.
  m_assoTree->TickAll(true);
}

void TFrmOption::btnAssoFileSelNoClick() {
  m_assoTree->TickAll(false);
}

// ---------------------------------------------------------------- OK / cancel

void TFrmOption::btnOKClick() {
  // Works in three steps: copy into memory, write the ini file, apply the associations. A failed
  // write stops before the associations are touched. If the associations fail, the ini file is
  // already written; the dialog stays open and another OK repeats all steps. accept is reached
  // only when both succeed.
  PlayerSettings &s = m_settings;
  ShownValues().ApplyTo(s);
  // The tree's ticks, node for node, into the type list.
  m_assoTree->ReadTicks();
  // A refused write is told and keeps the dialog open; what was copied
  // above stays in force.
  if (const TStatus saved = SaveOptionSettings(m_iniFile, s); !saved) {
    QMessageBox::critical(this, QStringLiteral("Vidora"), saved.Error());
    return;
  }
  if (const TStatus applied = m_asso->ApplyTypeTree(PlayerPath()); !applied) {
    QMessageBox::critical(this, QStringLiteral("Vidora"), applied.Error());
    return;
  }
  accept();
}

void TFrmOption::btnCloseClick() {
  // Page edits need no undoing, since they are still only in the widgets. The chosen capture
  // devices and formats are not reset and stay in force.
  reject();
}

// ---------------------------------------------------------------- devices

void TFrmOption::StartDeviceEnumeration() {
  // The monitor may take a while to ask every provider; the window does not
  // wait for it.
  if (m_listingStarted)
    return;
  // Never set back, so the devices are listed at most once in the life of the dialog, however
  // often this is called.
  m_listingStarted = true;
  using TFound = std::pair<QList<TCaptureDevice>, QList<TCaptureDevice>>;
  // The first function captures nothing and so cannot touch the dialog while it works; the second
  // one gets the finished lists and changes widgets. The job is kept in m_listing so that the
  // destructor can cancel it.
  m_listing = TSideJob::Run(
      this,
      [](const TSideContext &) {
        return TFound{TCaptureDevices::VideoDevices(), TCaptureDevices::AudioDevices()};
      },
      [this](const TFound &found) { DevicesEnumerated(found.first, found.second); });
}

// Takes over the device lists, fills the device combos and then derives the format and input
// combos from the current devices.
void TFrmOption::DevicesEnumerated(const QList<TCaptureDevice> &video,
                                   const QList<TCaptureDevice> &audio) {
  m_videoDevices = video;
  // Monitors are dropped before the combo is filled, so row and list index agree: from microphone,
  // monitor, line-in the list keeps microphone and line-in, and row 1 is line-in.
  m_audioDevices.clear();
  // The monitor of an output records what is played, not a microphone.
  for (const TCaptureDevice &d : audio)
    if (!d.monitor)
      m_audioDevices << d;
  cmbVideoCapFilter->clear();
  for (const TCaptureDevice &d : m_videoDevices)
    cmbVideoCapFilter->addItem(d.name);
  cmbAudioCapFilter->clear();
  for (const TCaptureDevice &d : m_audioDevices)
    cmbAudioCapFilter->addItem(d.name);
  FitDropDown(cmbVideoCapFilter);
  FitDropDown(cmbAudioCapFilter);
  // Filling the combos did not run these handlers, as they listen to activated. They load the
  // formats and inputs of whichever device is now current.
  cmbAudioCapFilterChange();
  cmbVideoCapFilterChange();
  // Set before the two signals, so a listener that asks DevicesReady() in response gets true. The
  // signals sent by the handlers above still arrived with it false.
  m_devicesReady = true;
  // Needed as well as the handlers' own signals: with no device present they return early and emit
  // nothing, yet listeners must learn that the listing has ended.
  emit CaptureChoiceChanged();
  emit DevicesListed();
}

// Rebuilds what depends on the chosen video device. Everything is cleared first, so with no valid
// device the formats are empty, the button is disabled and no device signal is sent.
void TFrmOption::cmbVideoCapFilterChange() {
  const int i = cmbVideoCapFilter->currentIndex();
  cmbVideoFormat->clear();
  m_videoFormats.clear();
  btnVideoPro->setEnabled(false);
  if (i < 0 || i >= m_videoDevices.size())
    return;
  // Assigned before the rows are added, because adding can change the current index and make
  // listeners call VideoCaps() in the middle of the refill.
  m_videoFormats = m_videoDevices[i].formats;
  for (const TCaptureFormat &f : m_videoFormats)
    cmbVideoFormat->addItem(f.Text());
  // None chosen until the user picks one: the device keeps its own, shown.
  ShowOwnFormat(cmbVideoFormat, m_videoDevices[i]);
  FitDropDown(cmbVideoFormat);
  btnVideoPro->setEnabled(DeviceHasControls(m_videoDevices[i]));
  emit CaptureDevicesChanged();
}

// Does for the audio device what cmbVideoCapFilterChange does for video, and also loads the input
// ports of its sound source.
void TFrmOption::cmbAudioCapFilterChange() {
  const int i = cmbAudioCapFilter->currentIndex();
  cmbAudioFormat->clear();
  cmbAudioInput->clear();
  m_audioFormats.clear();
  m_audioPorts.clear();
  btnAudioPro->setEnabled(false);
  if (i < 0 || i >= m_audioDevices.size())
    return;
  // A reference into m_audioDevices, so that list must not change before this method ends, even
  // though the combo changes below emit signals on the way.
  const TCaptureDevice &device = m_audioDevices[i];
  m_audioFormats = device.formats;
  for (const TCaptureFormat &f : m_audioFormats)
    cmbAudioFormat->addItem(f.Text());
  ShowOwnFormat(cmbAudioFormat, device);
  FitDropDown(cmbAudioFormat);
  // The inputs are the sound source's ports; the active one is selected.
  TAudioSource source;
  // With an empty path or a failed query the input combo and m_audioPorts both stay empty, and
  // ApplyAudioInput then returns false.
  if (!device.path.isEmpty() && m_sources->Query(device.path.toStdString(), source)) {
    for (const TAudioPort &p : source.Ports) {
      // The combo shows the description, while the name kept at the same index is what SetPort
      // needs.
      cmbAudioInput->addItem(QString::fromStdString(p.Description));
      m_audioPorts << QString::fromStdString(p.Name);
    }
    cmbAudioInput->setCurrentIndex(source.ActivePort);
  }
  FitDropDown(cmbAudioInput);
  btnAudioPro->setEnabled(DeviceHasControls(device));
  emit CaptureDevicesChanged();
}

void TFrmOption::ShowOwnFormat(QComboBox *combo, const TCaptureDevice &device) {
  const TCaptureFormat own = DeviceOwnFormat(device, *m_sources);
  // Empty caps mean that the device's own format is not known; the placeholder is then blank.
  combo->setPlaceholderText(own.caps.isEmpty() ? QString()
                                               : QStringLiteral("设备自身格式：") + own.Text());
  // Adding rows can make Qt select the first one, so the selection is removed explicitly. At -1
  // VideoCaps() and AudioCaps() return an empty string, which stands for no choice.
  combo->setCurrentIndex(-1);
  // Must follow the index change, whose handlers set the tooltip to the current text, which is
  // empty at -1.
  combo->setToolTip(combo->placeholderText());
}

void TFrmOption::cmbVideoFormatChange() {
  cmbVideoFormat->setToolTip(cmbVideoFormat->currentText());
}

bool TFrmOption::DeviceHasControls(const TCaptureDevice &device) const {
  return !TDeviceControls::List(device).isEmpty();
}

void TFrmOption::ShowDeviceControls(const TCaptureDevice &device, const QString &caption) {
  // VideoDevice() and AudioDevice() return a default device when nothing is chosen, and no dialog
  // is opened for that.
  if (device.IsNull())
    return;
  TFrmDeviceControls dialog(device, caption, this);
  // Blocks until the dialog is closed. The temporary device passed by the callers lives until
  // then, so the reference stays valid.
  dialog.exec();
}

void TFrmOption::btnVideoProClick() {
  ShowDeviceControls(VideoDevice(), QStringLiteral("视频属性"));
}

void TFrmOption::btnAudioProClick() {
  ShowDeviceControls(AudioDevice(), QStringLiteral("音频属性"));
}

// Returns a copy, or a default device when the index is -1 or outside the list, so callers need
// not check the combo.
TCaptureDevice TFrmOption::VideoDevice() const {
  const int i = cmbVideoCapFilter->currentIndex();
  return i >= 0 && i < m_videoDevices.size() ? m_videoDevices[i] : TCaptureDevice();
}

TCaptureDevice TFrmOption::AudioDevice() const {
  const int i = cmbAudioCapFilter->currentIndex();
  return i >= 0 && i < m_audioDevices.size() ? m_audioDevices[i] : TCaptureDevice();
}

// The caps come from m_videoFormats at the current row, not from the displayed text. Without a
// chosen format the result is empty.
QString TFrmOption::VideoCaps() const {
  const int i = cmbVideoFormat->currentIndex();
  return i >= 0 && i < m_videoFormats.size() ? m_videoFormats[i].caps : QString();
}

QString TFrmOption::AudioCaps() const {
  const int i = cmbAudioFormat->currentIndex();
  return i >= 0 && i < m_audioFormats.size() ? m_audioFormats[i].caps : QString();
}

// Acts on the sound source itself, not just on the dialog's state. It needs both a chosen port and
// a device path; otherwise it returns false without calling SetPort.
bool TFrmOption::ApplyAudioInput() {
  const int i = cmbAudioInput->currentIndex();
  const TCaptureDevice device = AudioDevice();
  if (i < 0 || i >= m_audioPorts.size() || device.path.isEmpty())
    return false;
  return m_sources->SetPort(device.path.toStdString(), m_audioPorts[i].toStdString());
}

TCaptureChoice TFrmOption::CaptureChoice() const {
  const int in = cmbAudioInput->currentIndex();
  // The range check also matters during a refill: an input row is added just before its port name,
  // so index 0 can be current while m_audioPorts is still empty. The port is then reported as
  // empty.
  const QString port = in >= 0 && in < m_audioPorts.size() ? m_audioPorts[in] : QString();
  return {HasCaptureDevices(), VideoDevice(), AudioDevice(), VideoCaps(), AudioCaps(), port};
}

// Needs at least one device of each kind; a camera without any audio input gives false. Monitors
// do not count, as they were filtered out of m_audioDevices.
bool TFrmOption::HasCaptureDevices() const {
  return !m_videoDevices.isEmpty() && !m_audioDevices.isEmpty();
}
