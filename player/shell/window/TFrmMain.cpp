#include "TFrmMain.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "MediaTypes.h"
#include "PlatFs.h"
#include "PlatNames.h"
#include "PlatX11.h"
#include "PlayListFile.h"
#include "PlayListFormats.h"
#include "PlayModes.h"
#include "PlaybackRules.h"
#include "TAdTickerBar.h"
#include "TCaptureController.h"
#include "TCompanions.h"
#include "TFileAssociations.h"
#include "TFrmAbout.h"
#include "TFrmMinControlBar.h"
#include "TFrmOpenURL.h"
#include "TFrmOption.h"
#include "TKxHideFormHost.h"
#include "TMapFile.h"
#include "TMediaGraph.h"
#include "TMprisService.h"
#include "TNewSkin.h"
#include "TPlayListView.h"
#include "TPlaybackController.h"
#include "TResumeStore.h"
#include "TStillFrame.h"
#include "TStyleSheetSkin.h"
#include "TTrackBar.h"
#include "TVideoWindow.h"
#include "TVolume.h"
#include "TrackItems.h"
#include "UFile.h"
#include "UHttp.h"
#include "UPublic.h"
#include "UPublicUi.h"
#include "WindowRules.h"

namespace {

// The media files chosen in the open dialog, by their real names.
QStringList ChooseMediaFiles(QWidget *parent) {
  TNameFileDialog dlg(parent, {}, {}, MediaFileFilter().join(QStringLiteral(";;")));
  dlg.setFileMode(QFileDialog::ExistingFiles);
  return dlg.exec() == QDialog::Accepted ? dlg.ChosenNames() : QStringList();
}

QLabel *InfoLabel(const QString &name, const QString &text, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

// Start-up measurement (benchmarks): with VIDORA_FIRST_FRAME set, the
// wall-clock time in microseconds of a start-up event goes to stderr.
// A figure may follow the time (entries loaded, microseconds a save took).
void ReportTiming(const char *tag, long long figure = -1) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const long long us = static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
  if (figure < 0)
    std::fprintf(stderr, "%s %lld\n", tag, us);
  else
    std::fprintf(stderr, "%s %lld %lld\n", tag, us, figure);
  std::fflush(stderr);
}

bool TimingReported() {
  static const bool on = qEnvironmentVariableIsSet("VIDORA_FIRST_FRAME");
  return on;
}

// Qt has no key preview: the key map sees the keys of the window (and of
// the windows that pass their keys to it) before the focused control does.
class TKeyPreview final : public QObject {
public:
  explicit TKeyPreview(TFrmMain *window) : QObject(window), m_window(window) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
      return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
      return false;
    QWidget *top = static_cast<QWidget *>(watched)->window();
    if (top != m_window && !top->property("PassKeysToMain").toBool())
      return false;
    auto *key = static_cast<QKeyEvent *>(event);
    return m_window->FormKeyDown(key->key(), key->modifiers(), key->isAutoRepeat());
  }

private:
  TFrmMain *m_window;
};

QString WithSlash(QString folder) {
  if (!folder.endsWith('/'))
    folder += '/';
  return folder;
}

} // namespace

TFrmMain::TFrmMain(const TStartOptions &options, QWidget *parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(QStringLiteral("Vidora"));
  resize(640, 500);
  m_appFolder = WithSlash(options.AppFolder.isEmpty() ? ::AppFolder() : options.AppFolder);

  m_mapFile = std::make_unique<TMapFile>(options.InstanceName);
  QString error;
  if (!m_mapFile->Open(&error))
    throw std::runtime_error(error.toStdString());
  m_iniFile = m_appFolder + QStringLiteral("System.ini");
  setAcceptDrops(true);

  m_graph = options.Graph ? options.Graph : new TMediaGraph;
  m_graph->setParent(this);
  // Before the widgets: a file this copy will play starts opening now and
  // prerolls while the window is built and shown. The wake-up it queues is
  // handled once the loop runs, when the handlers are connected.
  HandOffCommandLine(options.Arguments);
  m_control = std::make_unique<TPlaybackController>(*m_graph, m_playList, m_settings);
  m_resume = std::make_unique<TResumeStore>(m_appFolder + QStringLiteral("Resume.dat"));
  m_control->SetResumeStore(m_resume.get());
  m_capture = std::make_unique<TCaptureController>(m_settings);
  m_capture->SetProgramFolder(m_appFolder);
  // The options dialog's choices, read at every start; none before it exists.
  m_capture->SetChoiceSource([this] {
    TCaptureChoice c;
    if (!m_frmOption)
      return c;
    c.available = m_frmOption->HasCaptureDevices();
    c.video = m_frmOption->VideoDevice();
    c.audio = m_frmOption->AudioDevice();
    c.videoCaps = m_frmOption->VideoCaps();
    c.audioCaps = m_frmOption->AudioCaps();
    return c;
  });
  m_capture->SetAudioInputApplier([this] { return m_frmOption && m_frmOption->ApplyAudioInput(); });

  BuildActions();
  BuildWidgets();
  BuildMenus();
  ConnectHandlers();
  qApp->installEventFilter(new TKeyPreview(this));
  MakeVideoWindows();
  for (QObject *surface :
       {static_cast<QObject *>(this), static_cast<QObject *>(tbControl),
        static_cast<QObject *>(statusBar()), static_cast<QObject *>(VideoWindow)})
    surface->installEventFilter(this);
  m_adTicker = new TAdTickerBar(statusBar());
  m_adTicker->LoadAdTicker();
  // The skin is applied before the window is first shown: no repaint in
  // another look, no wait.
  SkinData1 = std::make_unique<TStyleSheetSkin>();
  m_newSkin = std::make_unique<TNewSkin>(*SkinData1);
  m_newSkin->SetSkinPath(m_appFolder + QStringLiteral("Skins/"));
  BuildSkinMenu(mnuViewSkin);
  LoadSavedSkin(mnuViewSkin);
  FrmAboutSoft = new TFrmAboutSoft(m_appFolder, this);
  FrmAboutMe = new TFrmAboutMe(m_appFolder, this);
  FrmQuickHelp = new TFrmQuickHelp(this);
  connect(actHelpQuickHelp, &QAction::triggered, this, &TFrmMain::actHelpQuickHelpExecute);
  connect(actHelpAboutSoft, &QAction::triggered, this, &TFrmMain::actHelpAboutSoftExecute);
  connect(actHelpAboutMe, &QAction::triggered, this, &TFrmMain::actHelpAboutMeExecute);

  const QByteArray sink =
      options.Sink.isEmpty() ? QByteArray("@DEFAULT_SINK@") : options.Sink.toUtf8();
  m_volume = std::make_unique<TVolume>(sink.constData());

  m_frmOption = new TFrmOption(m_settings, m_iniFile, m_appFolder, this);
  // The devices are listed on the side: the rule runs again when they are.
  connect(m_frmOption, &TFrmOption::DevicesListed, this, &TFrmMain::ApplyCaptureAvailability);
  connect(actFileSetup, &QAction::triggered, this, &TFrmMain::actFileSetupExecute);
  StartMpris(options.InstanceName);
  BuildTrackMenus();
}

TFrmMain::~TFrmMain() {
  // The video window must stop drawing the graph before the graph goes.
  if (VideoWindow)
    VideoWindow->SetGraph(nullptr);
  // The windows of the video modes have no parent (they are top-level of
  // their own); the video widget may sit in one of them.
  delete m_fullScreenWindow;
  delete m_desktopWindow;
}

// ---------------------------------------------------------------- set-up

void TFrmMain::BuildActions() {
  // The action list: name, category, caption, hint and shortcut. Every menu,
  // toolbar and the mini bar bind to these, so their states show everywhere.
  struct Row {
    QAction **member;
    const char *name, *category;
    const char *caption, *hint;
    QKeyCombination key;
  };
  const QKeyCombination none{};
  const Row rows[] = {
      {&actFileOpen, "actFileOpen", "actFile", "打开文件", "打开文件", Qt::CTRL | Qt::Key_O},
      {&actFileOpenURL, "actFileOpenURL", "actFile", "打开URL", "", Qt::CTRL | Qt::Key_U},
      {&actFileRename, "actFileRename", "actFile", "批量重命名", "", none},
      {&actFileSetup, "actFileSetup", "actFile", "高级设置", "高级设置", none},
      {&actFileExit, "actFileExit", "actFile", "退出", "", Qt::CTRL | Qt::Key_X},
      {&actPlayPlay, "actPlayPlay", "actPlay", "播放文件(&P)", "播放文件", none},
      {&actPlayPause, "actPlayPause", "actPlay", "暂停播放", "暂停播放", none},
      {&actPlayStop, "actPlayStop", "actPlay", "停止播放(&S)", "停止播放", none},
      {&actPlayDesktop, "actPlayDesktop", "actPlay", "桌面播放", "", none},
      {&actPlayPL, "actPlayPL", "actPlay", "播放列表(&L)", "播放列表", none},
      {&actPlayCapturePic, "actPlayCapturePic", "actPlay", "抓图(&C)", "抓图", none},
      {&actVideoShow, "actVideoShow", "actVideo", "显示视频(&V)", "显示视频", none},
      {&actVideoStart, "actVideoStart", "actVideo", "开始录像", "开始录像", none},
      {&actVideoStop, "actVideoStop", "actVideo", "停止录像/视频(&S)", "", none},
      {&actVideoCompress, "actVideoCompress", "actVideo", "压缩", "", none},
      {&actVideoCamera, "actVideoCamera", "actVideo", "数码相机", "数码相机", none},
      // Ctrl+Enter goes through the key map only: a shortcut as well would
      // toggle twice.
      {&actViewFullScreen, "actViewFullScreen", "actView", "全屏显示  Ctrl+Enter", "全屏显示",
       none},
      {&actViewMinForm, "actViewMinForm", "actView", "最小界面", "", none},
      {&actViewTopWindow, "actViewTopWindow", "actView", "窗体居前", "", none},
      {&actViewHideAD, "actViewHideAD", "actView", "隐藏广告", "", none},
      {&actPLPlayFile, "actPLPlayFile", "actPl", "播放选中文件", "", none},
      {&actPLDelFile, "actPLDelFile", "actPl", "从列表中删除", "", Qt::Key_Delete},
      {&actPLSave, "actPLSave", "actPl", "保存播放列表", "", Qt::CTRL | Qt::Key_S},
      {&actPLLoad, "actPLLoad", "actPl", "载入播放列表", "", Qt::CTRL | Qt::Key_L},
      {&actPLOpenDir, "actPLOpenDir", "actPl", "打开文件目录", "", none},
      {&actPLClear, "actPLClear", "actPl", "清除播放列表", "", none},
      {&actPLPlayMode, "actPLPlayMode", "actPl", "", "", none},
      // Page Up and Page Down reach these through the key map.
      {&actPLPrev, "actPLPrev", "actPl", "上一个", "", none},
      {&actPLNext, "actPLNext", "actPl", "下一个", "", none},
      {&actHelpHomePage, "actHelpHomePage", "actHelp", "访问主页(&W)", "", none},
      {&actHelpBBS, "actHelpBBS", "actHelp", "官方论坛(&B)", "", none},
      {&actHelpSearch, "actHelpSearch", "actHelp", "影视搜索", "", none},
      {&actHelpUpdexa, "actHelpUpdexa", "actHelp", "检测更新", "", none},
      {&actHelpQuickHelp, "actHelpQuickHelp", "actHelp", "快速入门", "", none},
      {&actHelpHelp, "actHelpHelp", "actHelp", "帮助主题(&H)", "", none},
      {&actHelpAboutSoft, "actHelpAboutSoft", "actHelp", "关于播放器(&A)", "", none},
      {&actHelpAboutMe, "actHelpAboutMe", "actHelp", "关于我们", "", none},
  };
  for (const Row &r : rows) {
    auto *a = new QAction(QString::fromUtf8(r.caption), this);
    a->setObjectName(QString::fromLatin1(r.name));
    a->setProperty("Category", QString::fromLatin1(r.category));
    const QString hint = QString::fromUtf8(r.hint);
    // Without a hint Qt shows the caption as the tooltip; keep it plain.
    a->setToolTip(hint.isEmpty() ? a->text().remove(u'&') : hint);
    a->setStatusTip(hint);
    if (r.key != none)
      a->setShortcut(QKeySequence(r.key));
    addAction(a); // shortcuts work wherever the focus is in the window
    *r.member = a;
  }
  actPLDelFile->setShortcutContext(Qt::WidgetWithChildrenShortcut);

  // Toolbar captions and pictures.
  QStyle *st = style();
  const std::pair<QAction *, const char *> iconTexts[] = {
      {actFileOpen, "打开"},       {actPlayPlay, "播放"},       {actPlayPause, "暂停"},
      {actPlayStop, "停止"},       {actVideoShow, "视频"},      {actVideoStart, "录像"},
      {actPlayCapturePic, "抓图"}, {actViewFullScreen, "全屏"}, {actPlayPL, "列表"},
      {actFileSetup, "设置"}};
  for (auto [a, text] : iconTexts)
    a->setIconText(QString::fromUtf8(text));
  actFileOpen->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
  actPlayPlay->setIcon(st->standardIcon(QStyle::SP_MediaPlay));
  actPlayPause->setIcon(st->standardIcon(QStyle::SP_MediaPause));
  actPlayStop->setIcon(st->standardIcon(QStyle::SP_MediaStop));
  actPLPrev->setIcon(st->standardIcon(QStyle::SP_MediaSkipBackward));
  actPLNext->setIcon(st->standardIcon(QStyle::SP_MediaSkipForward));
  actPlayPL->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
  actVideoShow->setIcon(st->standardIcon(QStyle::SP_ComputerIcon));
  actVideoStart->setIcon(st->standardIcon(QStyle::SP_DialogYesButton));
  actPlayCapturePic->setIcon(st->standardIcon(QStyle::SP_DesktopIcon));
  actViewFullScreen->setIcon(st->standardIcon(QStyle::SP_TitleBarMaxButton));
  actFileSetup->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));

  // Start states.
  SetPlayActions(StartActions()); // all three are off until the first stop
  actPlayCapturePic->setEnabled(false);
  actPlayCapturePic->setVisible(false);
  actVideoStop->setEnabled(false);
  actViewHideAD->setVisible(false);
  // The check marks are the modes; their handlers own the toggle.
  actViewFullScreen->setCheckable(true);
  actViewMinForm->setCheckable(true);
}

QAction *TFrmMain::Action(const QString &name) const {
  return findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
}

void TFrmMain::BuildWidgets() {
  m_splitter = new QSplitter(Qt::Horizontal, this);
  m_splitter->setObjectName(QStringLiteral("pnlMain"));
  m_splitter->setChildrenCollapsible(false);

  // Video panel: the picture, the info bar and the position bar.
  auto *videoPanel = new QWidget(m_splitter);
  videoPanel->setObjectName(QStringLiteral("pnlVideo"));
  auto *vbox = new QVBoxLayout(videoPanel);
  vbox->setContentsMargins(0, 0, 0, 0);
  vbox->setSpacing(0);
  VideoWindow = new TVideoWindow(videoPanel);
  VideoWindow->setObjectName(QStringLiteral("VideoWindow"));
  VideoWindow->SetAutoHideCursor(3000);
  VideoWindow->SetGraph(m_graph);
  VideoWindow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  vbox->addWidget(VideoWindow, 1);

  auto *pnlInfo = new QWidget(videoPanel);
  pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
  // White on black through the palette: a style sheet costs start-up time.
  QPalette infoColours = pnlInfo->palette();
  infoColours.setColor(QPalette::Window, Qt::black);
  infoColours.setColor(QPalette::WindowText, Qt::white);
  pnlInfo->setPalette(infoColours);
  pnlInfo->setAutoFillBackground(true);
  pnlInfo->setFixedHeight(20);
  auto *info = new QHBoxLayout(pnlInfo);
  info->setContentsMargins(4, 0, 4, 0);
  info->setSpacing(2);
  lblInfoInfo = InfoLabel("lblInfoInfo", {}, pnlInfo);
  lblInfoFileName = InfoLabel("lblInfoFileName", {}, pnlInfo);
  lblInfoFileName->setAlignment(Qt::AlignCenter);
  lblInfoFileName->setVisible(false); // shown in the minimal interface only
  lblInfoCurTime = InfoLabel("lblInfoCurTime", "00:00:00", pnlInfo);
  lblInfoSpliter = InfoLabel("lblInfoSpliter", "/", pnlInfo);
  lblInfoTotalTime = InfoLabel("lblInfoTotalTime", "00:00:00", pnlInfo);
  info->addWidget(lblInfoInfo, 1);
  info->addWidget(lblInfoFileName, 1);
  info->addWidget(lblInfoCurTime);
  info->addWidget(lblInfoSpliter);
  info->addWidget(lblInfoTotalTime);
  vbox->addWidget(pnlInfo);

  TrackBar = new TTrackBar(videoPanel);
  TrackBar->setObjectName(QStringLiteral("TrackBar"));
  TrackBar->SetPageOnClick(false);
  TrackBar->setPageStep(20);
  TrackBar->setRange(0, 0);
  TrackBar->setTickPosition(QSlider::NoTicks);
  TrackBar->setVisible(false); // until a file plays
  vbox->addWidget(TrackBar);

  // Playlist panel on the right.
  SizePanelPlayList = new QWidget(m_splitter);
  SizePanelPlayList->setObjectName(QStringLiteral("SizePanelPlayList"));
  SizePanelPlayList->setToolTip(QStringLiteral("播放列表"));
  auto *plBox = new QVBoxLayout(SizePanelPlayList);
  plBox->setContentsMargins(0, 0, 0, 0);
  plBox->setSpacing(0);
  tbPlControl = new QToolBar(SizePanelPlayList);
  tbPlControl->setObjectName(QStringLiteral("tbPlControl"));
  tbPlControl->addWidget(new QLabel(QStringLiteral("播放列表 "), tbPlControl));
  auto toolButton = [this](const char *name, const QString &text, const QString &hint) {
    auto *b = new QToolButton(tbPlControl);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    tbPlControl->addWidget(b);
    return b;
  };
  tbPlControlAdd = toolButton("tbPlControlAdd", "添加", "添加文件到列表");
  tbPlControlDel = toolButton("tbPlControlDel", "删除", "从列表中删除文件");
  tbPlControlRef = toolButton("tbPlControlRef", "模式", "播放模式");
  tbPlControlRef->setPopupMode(QToolButton::MenuButtonPopup);
  tbPlControlRef->setContextMenuPolicy(Qt::CustomContextMenu); // right-click opens it too
  plBox->addWidget(tbPlControl);
  lvPL = new TPlayListView(SizePanelPlayList);
  lvPL->setObjectName(QStringLiteral("lvPL"));
  lvPL->setModel(&m_playList);
  lvPL->setColumnHidden(TPlayList::ColPath, true);
  lvPL->setContextMenuPolicy(Qt::CustomContextMenu);
  plBox->addWidget(lvPL, 1);
  m_splitter->addWidget(videoPanel);
  m_videoPanel = videoPanel;
  m_splitter->addWidget(SizePanelPlayList);
  m_splitter->setStretchFactor(0, 1);
  m_splitter->setStretchFactor(1, 0);
  m_splitter->setSizes({640 - m_playListWidth, m_playListWidth});
  setCentralWidget(m_splitter);

  // Bottom toolbar with the volume bar.
  tbControl = new QToolBar(this);
  tbControl->setObjectName(QStringLiteral("tbControl"));
  tbControl->setMovable(false);
  tbControl->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  for (QAction *a : {actFileOpen, actPlayPlay, actPlayPause, actPlayStop, actPLPrev, actPLNext,
                     actVideoShow, actVideoStart, actPlayCapturePic, actViewFullScreen, actPlayPL})
    tbControl->addAction(a);
  tbControl->addSeparator();
  tbControl->addAction(actFileSetup);
  tbVolume = new TTrackBar(tbControl);
  tbVolume->setObjectName(QStringLiteral("tbVolume"));
  tbVolume->setRange(0, 255);
  tbVolume->setValue(0);
  tbVolume->setPageStep(25);
  tbVolume->setTickInterval(25);
  tbVolume->setTickPosition(QSlider::NoTicks);
  tbVolume->setMaximumWidth(100);
  tbControl->addWidget(tbVolume);
  addToolBar(Qt::BottomToolBarArea, tbControl);

  auto *sbMainAD = new QStatusBar(this);
  sbMainAD->setObjectName(QStringLiteral("sbMainAD"));
  setStatusBar(sbMainAD);
  SizePanelPlayListResize();
}

void TFrmMain::BuildMenus() {
  auto *bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  auto menu = [bar](const char *name, const char *caption) {
    QMenu *m = bar->addMenu(QString::fromUtf8(caption));
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  QMenu *file = menu("mnuFile", "【文件】");
  file->addAction(actFileOpen);
  file->addAction(actFileOpenURL);
  file->addSeparator();
  file->addAction(actFileRename);
  file->addAction(actFileSetup);
  file->addSeparator();
  file->addAction(actFileExit);
  QMenu *play = menu("mnuPlay", "【播放】");
  play->addAction(actPlayPlay);
  play->addAction(actPlayPause);
  play->addAction(actPlayStop);
  play->addAction(actPlayDesktop);
  play->addSeparator();
  play->addAction(actPlayPL);
  QMenu *modes = play->addMenu(QStringLiteral("播放模式"));
  PopupMenuPlayMode = new QMenu(this);
  PopupMenuPlayMode->setObjectName(QStringLiteral("PopupMenuPlayMode"));
  m_modeGroupMain = new QActionGroup(this);
  m_modeGroupPopup = new QActionGroup(this);
  for (int mode = 1; mode <= 4; ++mode) {
    for (auto [menu, group, prefix] :
         {std::tuple{modes, m_modeGroupMain, "mnuPlayMode"},
          std::tuple{PopupMenuPlayMode, m_modeGroupPopup, "PopupMenuPlayMode"}}) {
      QAction *a = menu->addAction(PlayModeCaption(mode));
      a->setObjectName(QString::fromLatin1(prefix) + QString::number(mode));
      a->setData(mode);
      a->setCheckable(true);
      a->setChecked(mode == 1);
      group->addAction(a);
      connect(a, &QAction::triggered, this, &TFrmMain::actPLPlayModeExecute);
    }
  }
  tbPlControlRef->setMenu(PopupMenuPlayMode);
  play->addSeparator();
  play->addAction(actPlayCapturePic);

  QMenu *video = menu("mnuVideo", "【视频】");
  video->addAction(actVideoShow);
  video->addSeparator();
  video->addAction(actVideoStart);
  video->addAction(actVideoStop);
  video->addSeparator();
  video->addAction(actVideoCompress);
  video->addAction(actVideoCamera);

  QMenu *view = menu("mnuView", "【显示】");
  view->addAction(actViewFullScreen);
  N27 = view->addMenu(QStringLiteral("窗体居前"));
  N27->setObjectName(QStringLiteral("N27"));
  auto *topGroup = new QActionGroup(this);
  const char *topCaptions[] = {"从不", "始终", "播放时"};
  for (int tag = 1; tag <= 3; ++tag) {
    QAction *a = N27->addAction(QString::fromUtf8(topCaptions[tag - 1]));
    a->setObjectName(QStringLiteral("mnuViewTop%1").arg(tag));
    a->setData(tag);
    a->setCheckable(true);
    a->setChecked(tag == 1);
    topGroup->addAction(a);
    connect(a, &QAction::triggered, this, &TFrmMain::mnuViewTop1Click);
  }
  view->addAction(actViewMinForm);
  view->addSeparator();
  mnuViewSkin = view->addMenu(QStringLiteral("更换皮肤"));
  mnuViewSkin->setObjectName(QStringLiteral("mnuViewSkin"));
  view->addSeparator()->setVisible(false);
  view->addAction(actViewHideAD);

  QMenu *help = menu("mnuHelp", "【帮助】");
  for (QAction *a : {actHelpHomePage, actHelpBBS, actHelpSearch, actHelpUpdexa})
    help->addAction(a);
  help->addSeparator();
  help->addAction(actHelpQuickHelp);
  help->addAction(actHelpHelp);
  help->addSeparator();
  help->addAction(actHelpAboutSoft);
  help->addAction(actHelpAboutMe);

  // The context menu of the window and the video. Stop has a caption of its
  // own here; the item follows the action's enabled state.
  PopupMenuVideo = new QMenu(this);
  PopupMenuVideo->setObjectName(QStringLiteral("PopupMenuVideo"));
  PopupMenuVideo->addAction(actPlayPlay);
  PopupMenuVideo->addAction(actPlayPause);
  auto *popupStop = PopupMenuVideo->addAction(QStringLiteral("停止播放/录像/视频"));
  popupStop->setObjectName(QStringLiteral("PopupMenuVideoStop"));
  popupStop->setEnabled(actPlayStop->isEnabled());
  connect(popupStop, &QAction::triggered, actPlayStop, &QAction::trigger);
  connect(actPlayStop, &QAction::changed, popupStop,
          [popupStop, this] { popupStop->setEnabled(actPlayStop->isEnabled()); });
  PopupMenuVideo->addAction(actPlayPL);
  PopupMenuVideo->addSeparator();
  PopupMenuVideo->addAction(actVideoShow);
  PopupMenuVideo->addAction(actVideoStart);
  PopupMenuVideo->addSeparator();
  PopupMenuVideo->addAction(actPlayCapturePic);
  PopupMenuVideo->addSeparator();
  PopupMenuVideo->addAction(actViewFullScreen);
  PopupMenuVideo->addAction(actViewMinForm);
  PopupMenuVideo->addSeparator();
  PopupMenuVideoExit = PopupMenuVideo->addAction(actFileExit->text());
  PopupMenuVideoExit->setObjectName(QStringLiteral("PopupMenuVideoExit"));
  PopupMenuVideoExit->setVisible(false);
  connect(PopupMenuVideoExit, &QAction::triggered, actFileExit, &QAction::trigger);

  PopupMenuPL2 = new QMenu(this);
  PopupMenuPL2->setObjectName(QStringLiteral("PopupMenuPL2"));
  for (QAction *a : {actPLPlayFile, actPLDelFile, actPLSave, actPLLoad, actPLOpenDir, actPLClear})
    PopupMenuPL2->addAction(a);
}

void TFrmMain::ConnectHandlers() {
  connect(actPlayPlay, &QAction::triggered, this, &TFrmMain::actPlayPlayExecute);
  connect(actPlayPause, &QAction::triggered, this, &TFrmMain::actPlayPauseExecute);
  connect(actPlayStop, &QAction::triggered, this, &TFrmMain::actPlayStopExecute);
  connect(m_graph, &TMediaGraph::GraphComplete, this, &TFrmMain::FilterGraphGraphComplete);
  connect(m_graph, &TMediaGraph::GraphError, this, &TFrmMain::FilterGraphError);
  connect(m_graph, &TMediaGraph::FrameReady, this, &TFrmMain::FilterGraphFrameReady);
  connect(&m_control->PlayTimer(), &QTimer::timeout, this, &TFrmMain::tmrPlayTimeTimer);
  ConnectController();
  ConnectCapture();
  connect(TrackBar, &TTrackBar::MouseDown, this, &TFrmMain::TrackBarMouseDown);
  connect(TrackBar, &QSlider::valueChanged, this, &TFrmMain::TrackBarChange);
  connect(TrackBar, &TTrackBar::MouseUp, this, &TFrmMain::TrackBarMouseUp);
  connect(TrackBar, &TTrackBar::MouseMove, this, &TFrmMain::TrackBarMouseMove);
  connect(tbVolume, &QSlider::valueChanged, this, &TFrmMain::tbVolumeChange);
  connect(tbVolume, &TTrackBar::MouseDown, this, &TFrmMain::tbVolumeMouseDown);
  connect(tbVolume, &TTrackBar::MouseUp, this, &TFrmMain::tbVolumeMouseUp);
  connect(VideoWindow, &TVideoWindow::WheelTurned, this, &TFrmMain::VideoWindowWheel);
  connect(VideoWindow, &TVideoWindow::FilesDropped, this, &TFrmMain::FormDropFiles);
  connect(actFileOpen, &QAction::triggered, this, &TFrmMain::actFileOpenExecute);
  connect(actFileExit, &QAction::triggered, this, &TFrmMain::actFileExitExecute);
  connect(actFileOpenURL, &QAction::triggered, this, &TFrmMain::actFileOpenURLExecute);
  connect(actViewFullScreen, &QAction::triggered, this, &TFrmMain::actViewFullScreenExecute);
  connect(actViewMinForm, &QAction::triggered, this, &TFrmMain::actViewMinFormExecute);
  connect(actPlayDesktop, &QAction::triggered, this, &TFrmMain::actPlayDesktopExecute);
  connect(VideoWindow, &TVideoWindow::MouseDoubleClicked, this, [this](Qt::MouseButton b, QPoint) {
    if (b == Qt::LeftButton)
      actViewFullScreen->trigger();
  });
  connect(VideoWindow, &TVideoWindow::MouseReleased, this, [this](Qt::MouseButton b, QPoint) {
    if (b == Qt::LeftButton)
      VideoWindowClick();
  });
  connect(actHelpHomePage, &QAction::triggered, this, &TFrmMain::actHelpHomePageExecute);
  connect(actHelpBBS, &QAction::triggered, this, &TFrmMain::actHelpBBSExecute);
  connect(actHelpHelp, &QAction::triggered, this, &TFrmMain::actHelpHelpExecute);
  connect(actVideoCamera, &QAction::triggered, this, &TFrmMain::actVideoCameraExecute);
  connect(actVideoCompress, &QAction::triggered, this, &TFrmMain::actVideoCompressExecute);
  connect(actHelpUpdexa, &QAction::triggered, this, &TFrmMain::actHelpUpdexaExecute);
  connect(actHelpSearch, &QAction::triggered, this, &TFrmMain::actHelpSearchExecute);
  // The rename command's menu item does the work (the action's own handler
  // does nothing); every place the command appears is that item here.
  connect(actFileRename, &QAction::triggered, this, &TFrmMain::N12Click);
  connect(VideoWindow, &TVideoWindow::MousePressed, this, [this](Qt::MouseButton b, QPoint at) {
    if (b == Qt::RightButton) {
      PopupMenuVideoPopup();
      PopupMenuVideo->popup(at);
    }
  });
  connect(tbPlControlAdd, &QToolButton::clicked, this, &TFrmMain::tbPlControlAddClick);
  connect(tbPlControlDel, &QToolButton::clicked, this, &TFrmMain::actPLDelFileExecute);
  connect(tbPlControlRef, &QToolButton::clicked, tbPlControlRef, &QToolButton::showMenu);
  connect(tbPlControlRef, &QWidget::customContextMenuRequested, tbPlControlRef,
          &QToolButton::showMenu);
  connect(actPLPlayFile, &QAction::triggered, this, &TFrmMain::actPLPlayFileExecute);
  connect(actPLDelFile, &QAction::triggered, this, &TFrmMain::actPLDelFileExecute);
  connect(actPLClear, &QAction::triggered, this, &TFrmMain::actPLClearExecute);
  connect(actPLOpenDir, &QAction::triggered, this, &TFrmMain::actPLOpenDirExecute);
  connect(actPLSave, &QAction::triggered, this, &TFrmMain::actPLSaveExecute);
  connect(actPLLoad, &QAction::triggered, this, &TFrmMain::actPLLoadExecute);
  connect(actPlayPL, &QAction::triggered, this, &TFrmMain::actPlayPLExecute);
  connect(actPLPrev, &QAction::triggered, this, &TFrmMain::actPLPrevExecute);
  connect(actPLNext, &QAction::triggered, this, &TFrmMain::actPLNextExecute);
  connect(lvPL, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    PopupMenuPL2Popup();
    PopupMenuPL2->popup(lvPL->viewport()->mapToGlobal(pos));
  });
  connect(lvPL->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFrmMain::PopupMenuPL2Popup);
  connect(lvPL, &QAbstractItemView::doubleClicked, this, &TFrmMain::lvPLDoubleClick);
  connect(lvPL, &TPlayListView::RowDropped, this, &TFrmMain::lvPLDragDrop);
  connect(lvPL, &TPlayListView::FilesDropped, this, &TFrmMain::FormDropFiles);
  SizePanelPlayList->installEventFilter(this);     // its resizes re-fit the columns
  lvPL->viewport()->installEventFilter(this);      // so does the scroll bar coming or going
  m_splitter->handle(1)->installEventFilter(this); // the size bar's hot spot
  connect(m_mapFile.get(), &TMapFile::WakeUp, this, &TFrmMain::MapFileWakeUp);
  connect(&m_listLoader, &TPlayListLoader::Finished, this, &TFrmMain::PlayListLoaded);
  connect(m_mapFile.get(), &TMapFile::ActivateRequested, this, &TFrmMain::MapFileActivateRequested);
  PopupMenuPL2Popup();
}

// ---------------------------------------------------------------- start and close

void TFrmMain::HandOffCommandLine(const QStringList &arguments) {
  try {
    m_mapFile->RegisterSelf();
    const QString param = arguments.value(0);
    if (param.isEmpty())
      return;
    // A web address is handed on whole and played as an opened URL.
    if (IsWebAddress(param)) {
      m_mapFile->HandOff(param);
      return;
    }
    // Only an existing file is handed on, as an absolute path: the copy that
    // plays it may run in another folder.
    if (!plat::IsRegularFile(param))
      return;
    const QString file = plat::AbsoluteName(param);
    m_mapFile->HandOff(file);
    // Only the copy that plays it opens it; a later copy just hands it on.
    if (m_mapFile->IsFirstInstance())
      m_graph->PreloadFile(file);
    else
      m_graph->CancelPreload();
  } catch (...) {
  }
}

QString TFrmMain::TakeHandedOffFile() {
  try {
    const QString name = m_mapFile->TakePath();
    return IsWebAddress(name) || plat::IsRegularFile(name) ? name : QString();
  } catch (...) {
    return {};
  }
}

bool TFrmMain::ActivateRunningCopy() {
  if (m_mapFile->IsFirstInstance())
    return false;
  return m_mapFile->RequestActivate();
}

void TFrmMain::MapFileWakeUp() {
  OpenFromOutside(TakeHandedOffFile());
}

void TFrmMain::OpenFromOutside(const QString &name) {
  if (IsWebAddress(name)) {
    // As "打开URL" does: played, not added to the list.
    m_graph->CancelPreload();
    m_control->SetCurrentFile(name);
    actPlayPlayExecute();
    return;
  }
  // The list's rules apply to the whole list: after its load.
  WhenPlayListReady([this, name] {
    if (!name.isEmpty()) {
      if (m_settings.ClearListWhenAddFile)
        m_playList.Clear();
      AddFileToList(name, TPlayList::AddAndPlay);
    }
    // A start-up preload that was not played (the file went away) holds a
    // decoder: let it go.
    m_graph->CancelPreload();
  });
}

void TFrmMain::MapFileActivateRequested() {
  if (isMinimized())
    showNormal();
  show();
  raise();
  activateWindow();
}

void TFrmMain::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  if (m_firstShow) {
    m_firstShow = false;
    FormShowFirst();
    m_starting = false;
    if (TimingReported())
      ReportTiming("VIDORA_SHOWN");
  }
}

void TFrmMain::FormShowFirst() {
  // The bar shows the device's level; nothing is written at start (the
  // user's level, above 100 % or unbalanced, stays as it is).
  m_volumeFromDevice = true;
  const int level = m_volume->GetVolume();
  if (tbVolume->value() == level)
    tbVolumeChange(level);
  else
    tbVolume->setValue(level);
  m_volumeFromDevice = false;
  m_settings = LoadPlayerSettings(m_iniFile, m_appFolder);
  ApplyTopWindowMode(m_settings.TopWindowMode);
  ApplyCaptureAvailability();
  if (auto *top =
          N27->findChild<QAction *>(QStringLiteral("mnuViewTop%1").arg(m_settings.TopWindowMode)))
    top->setChecked(true);
  m_control->SetPlayMode(pmSequential); // never stored
  for (QActionGroup *g : {m_modeGroupMain, m_modeGroupPopup})
    for (QAction *a : g->actions())
      a->setChecked(a->data().toInt() == pmSequential);
  ShowPlayList(false);
  // The list loads on the side once the window shows; the panel opens when
  // it is there (PlayListLoaded).
  if (m_settings.LoadListWhenStartApp) {
    m_loadingDefaultList = true;
    LoadPlayListFile(m_appFolder + QStringLiteral("DefaultPlayList.xml"));
  }
  SetStatus({});
  if (PlayListLoading())
    SetStatus(StatusLoadingList());
  QRect rect;
  bool maximized = false;
  if (ReadFormPosition(m_iniFile, m_settings, rect, maximized)) {
    // A stored place off every connected screen (another monitor gone, a
    // damaged file) is brought onto one, its size kept where it fits; a
    // place the user can reach stays as it is.
    QList<QRect> screens;
    bool reachable = false;
    for (QScreen *sc : QGuiApplication::screens()) {
      screens.append(sc->availableGeometry());
      reachable = reachable || sc->availableGeometry().intersects(
                                   QRect(rect.topLeft(), QSize(std::min(rect.width(), 100), 20)));
    }
    if (reachable) {
      setGeometry(rect);
    } else {
      setGeometry(ClampToScreens(rect, screens, QSize(640, 500)));
      KeepFrameOnScreen(0);
    }
    if (maximized)
      setWindowState(windowState() | Qt::WindowMaximized);
  }
  ApplyTopWindowMode(m_settings.TopWindowMode);
  if (m_settings.ShowMin) {
    actViewMinForm->setChecked(false);
    actViewMinForm->trigger();
  }
}

void TFrmMain::closeEvent(QCloseEvent *event) {
  if (m_firstShow) {
    // Never shown, so the list was never loaded: saving it would wipe the
    // default playlist.
    event->accept();
    return;
  }
  // A recording ends first and its file is completed before the window goes
  // (the graph bounds the wait); the close comes back once nothing is left.
  actVideoStopExecute();
  if (m_capture->Busy()) {
    m_closeWhenIdle = true;
    event->ignore();
    return;
  }
  // A list still loading is partial: the load stops and the file stays.
  const bool listWhole = !PlayListLoading();
  m_listLoader.Cancel();
  actPlayStopExecute();
  if (listWhole) {
    if (m_settings.ClearListWhenExit)
      m_playList.Clear();
    SaveDefaultPlayList();
  }
  // A read-only program folder must not keep the window from closing.
  const bool maximized = isMaximized();
  (void)SaveFormPosition(m_iniFile, m_settings, maximized ? normalGeometry() : geometry(),
                         maximized);
  event->accept();
}

void TFrmMain::actFileExitExecute() {
  close();
}

// ---------------------------------------------------------------- playback

int TFrmMain::GraphState() {
  // Live video runs in the capture graph; while it shows, the window's
  // graph counts as playing (window modes, stay on top while playing).
  if (m_capture && m_capture->LivePicture())
    return gsPlaying;
  return m_control->GraphState();
}

void TFrmMain::SetPlayActions(const TPlayActions &enabled) {
  actPlayPlay->setEnabled(enabled.Play);
  actPlayPause->setEnabled(enabled.Pause);
  actPlayStop->setEnabled(enabled.Stop);
}

void TFrmMain::SetStatus(const QString &text) {
  lblInfoInfo->setText(text);
}

void TFrmMain::ApplyTopWindowMode(int mode) {
  const std::optional<bool> onTop = TopMost(mode, GraphState());
  if (!onTop)
    return;
  // In place (the native window stays); cheap enough to give at every call.
  m_onTop = *onTop;
  SetStayOnTop(this, *onTop);
}

void TFrmMain::SetVolumeLevel(int level) {
  // The bars and the session bus give 0..255, which is never refused.
  (void)m_volume->SetLevel(level);
}

void TFrmMain::actPlayPlayExecute() {
  m_control->Play();
}

void TFrmMain::actPlayPauseExecute() {
  m_control->Pause();
}

void TFrmMain::actPlayStopExecute() {
  m_control->Stop();
}

void TFrmMain::FilterGraphGraphComplete() {
  m_control->GraphComplete();
}

void TFrmMain::FilterGraphError(const QString &message) {
  m_control->PlaybackError(message);
}

void TFrmMain::FilterGraphFrameReady() {
  // The first painted frame of a medium ("quit" also ends the run).
  if (m_firstFrameReported)
    return;
  m_firstFrameReported = true;
  static const QByteArray mode = qgetenv("VIDORA_FIRST_FRAME");
  if (mode.isEmpty())
    return;
  VideoWindow->repaint();
  ReportTiming("VIDORA_FIRST_FRAME");
  if (mode == "quit")
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void TFrmMain::ConnectController() {
  TPlaybackController *c = m_control.get();
  connect(c, &TPlaybackController::TitleChanged, this, &QWidget::setWindowTitle);
  connect(c, &TPlaybackController::FileNameChanged, lblInfoFileName, &QLabel::setText);
  connect(c, &TPlaybackController::StatusChanged, this, &TFrmMain::SetStatus);
  connect(c, &TPlaybackController::CurrentTimeChanged, lblInfoCurTime, &QLabel::setText);
  connect(c, &TPlaybackController::TotalTimeChanged, lblInfoTotalTime, &QLabel::setText);
  connect(c, &TPlaybackController::TrackRangeChanged, this, [this](int maximum, int step) {
    TrackBar->setRange(0, maximum);
    TrackBar->setTickInterval(step);
  });
  connect(c, &TPlaybackController::TrackPositionChanged, TrackBar, &QSlider::setValue);
  connect(c, &TPlaybackController::TrackShown, TrackBar, &QWidget::show);
  connect(c, &TPlaybackController::TrackHintChanged, this, [this](const QString &text) {
    TrackBar->setToolTip(text);
    if (TrackBar->underMouse())
      QToolTip::showText(QCursor::pos(), text, TrackBar);
  });
  connect(c, &TPlaybackController::ActionsChanged, this, &TFrmMain::SetPlayActions);
  connect(c, &TPlaybackController::EntrySelected, lvPL, &TPlayListView::SelectRow);
  connect(c, &TPlaybackController::TopWindowModeRequested, this, &TFrmMain::ApplyTopWindowMode);
  connect(c, &TPlaybackController::FullScreenRequested, this, [this](bool on) {
    if (actViewFullScreen->isChecked() != on)
      actViewFullScreen->trigger();
  });
  connect(actViewFullScreen, &QAction::toggled, c, &TPlaybackController::SetFullScreen);
  // Entered anew at every play start: the mark is cleared first, so the
  // bars a start showed (the position bar) are hidden again.
  connect(c, &TPlaybackController::MinFormRequested, this, [this] {
    actViewMinForm->setChecked(false);
    actViewMinForm->trigger();
  });
  connect(c, &TPlaybackController::VolumeRequested, this,
          [this] { SetVolumeLevel(tbVolume->value()); });
  connect(c, &TPlaybackController::RepaintRequested, this, qOverload<>(&QWidget::update));
  connect(c, &TPlaybackController::MediumClosed, this, [this] {
    VideoWindow->ClearFrame();
    m_firstFrameReported = false;
  });
}

// ---------------------------------------------------------------- time and seeking

void TFrmMain::tmrPlayTimeTimer() {
  m_control->Tick();
}

void TFrmMain::TrackBarMouseDown(int) {
  m_control->TrackPress();
}

void TFrmMain::TrackBarChange(int position) {
  m_control->TrackChange(position);
}

void TFrmMain::TrackBarMouseUp(int x) {
  m_control->TrackRelease(x, TrackBar->width());
}

void TFrmMain::TrackBarMouseMove(int x) {
  m_control->TrackHover(x, TrackBar->width());
}

// ---------------------------------------------------------------- volume

void TFrmMain::tbVolumeChange(int position) {
  // Both channels scaled alike: the balance stays. The bar's 0..255 is
  // never refused.
  if (!m_volumeFromDevice)
    (void)m_volume->SetLevel(position);
  // Without a sound server the bar itself is the level.
  const int level = m_volume->Available() ? m_volume->GetVolume() : position;
  const QString text = VolumeText(level);
  tbVolume->setToolTip(text);
  SetStatus(text);
}

void TFrmMain::tbVolumeMouseDown(int) {
  m_savedStatus = lblInfoInfo->text();
}

void TFrmMain::tbVolumeMouseUp(int) {
  SetStatus(m_savedStatus);
}

void TFrmMain::VideoWindowWheel(int delta) {
  tbVolume->setValue(WheelVolume(tbVolume->value(), delta));
}

void TFrmMain::wheelEvent(QWheelEvent *event) {
  VideoWindowWheel(event->angleDelta().y());
  event->accept();
}

// ---------------------------------------------------------------- playlist

bool TFrmMain::PlayListOpen() const {
  return !SizePanelPlayList->isHidden();
}

void TFrmMain::ShowPlayList(bool open) {
  if (open == PlayListOpen())
    return;
  if (!open)
    m_playListWidth = std::max(100, SizePanelPlayList->width());
  SizePanelPlayList->setVisible(open);
  if (open) {
    const int total = std::max(m_splitter->width(), m_playListWidth + 100);
    m_splitter->setSizes({total - m_playListWidth, m_playListWidth});
  }
}

void TFrmMain::actPlayPLExecute() {
  ShowPlayList(!PlayListOpen());
}

bool TFrmMain::FormDrag(QObject *watched, QEvent *event) {
  // The window moves with its surface, the bottom toolbar, the status bar
  // and the windowed video. The window manager moves it once the pointer
  // went a few pixels, so clicks and double-clicks still arrive.
  if (watched != this && watched != tbControl && watched != statusBar() && watched != VideoWindow)
    return false;
  switch (event->type()) {
  case QEvent::MouseButtonPress: {
    auto *mouse = static_cast<QMouseEvent *>(event);
    m_dragging = !isMaximized() && !m_fullScreen && !m_desktopPlay;
    m_dragFrom = mouse->globalPosition().toPoint();
    break;
  }
  case QEvent::MouseMove: {
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (m_dragging && mouse->buttons() != Qt::NoButton &&
        (mouse->globalPosition().toPoint() - m_dragFrom).manhattanLength() >=
            QApplication::startDragDistance()) {
      m_dragging = false;
      if (windowHandle())
        windowHandle()->startSystemMove();
    }
    break;
  }
  case QEvent::MouseButtonRelease:
    m_dragging = false;
    break;
  default:
    break;
  }
  return false;
}

bool TFrmMain::eventFilter(QObject *watched, QEvent *event) {
  FormDrag(watched, event);
  // Closing the full-screen window (the window manager's close) returns.
  if (watched == m_fullScreenWindow && event->type() == QEvent::Close) {
    event->ignore();
    if (m_fullScreen) {
      actViewFullScreen->setChecked(true);
      actViewFullScreen->trigger();
    }
    return true;
  }
  if ((watched == SizePanelPlayList || watched == lvPL->viewport()) &&
      event->type() == QEvent::Resize)
    SizePanelPlayListResize();
  // A double-click on the size bar collapses or restores the panel.
  if (watched == m_splitter->handle(1) && event->type() == QEvent::MouseButtonDblClick) {
    actPlayPLExecute();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TFrmMain::SizePanelPlayListResize() {
  // The columns share the room the rows really have: the viewport, which
  // narrows when the vertical scroll bar shows. The time keeps its width.
  const int width = lvPL->viewport()->width();
  const int time = lvPL->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 12;
  lvPL->setColumnWidth(TPlayList::ColMark, 15);
  lvPL->setColumnWidth(TPlayList::ColDuration, time);
  // The header may hold the mark wider than asked (its minimum section size).
  lvPL->setColumnWidth(TPlayList::ColName,
                       std::max(20, width - lvPL->columnWidth(TPlayList::ColMark) - time));
}

void TFrmMain::AddFilesToList(const QStringList &files, TPlayList::AddHow how) {
  if (files.isEmpty())
    return;
  if (PlayListLoading()) {
    // Added after the loaded entries, as the list's order says.
    m_afterListLoad.push_back([this, files, how] { AddFilesToList(files, how); });
    return;
  }
  if (m_settings.OpenListWhenLoadFile && !PlayListOpen())
    ShowPlayList(true);
  int start = -1;
  try {
    start = m_playList.AddFiles(files, m_settings, MediaExtensions());
  } catch (...) {
    return;
  }
  if (how == TPlayList::AddAndPlay && start >= 0 && start < m_playList.Count())
    PlayIndex(start);
}

void TFrmMain::AddFileToList(const QString &file, TPlayList::AddHow how) {
  AddFilesToList(QStringList{file}, how);
}

void TFrmMain::PlayIndex(int index) {
  lvPL->SelectRow(index);
  actPLPlayFileExecute();
}

void TFrmMain::actPLPlayFileExecute() {
  if (PlayListLoading())
    return;
  m_control->PlayEntry(lvPL->SelectedRow());
}

void TFrmMain::lvPLDoubleClick() {
  actPLPlayFileExecute();
}

void TFrmMain::actPLDelFileExecute() {
  const int selected = lvPL->SelectedRow();
  if (selected < 0 || PlayListLoading())
    return;
  m_control->EntryRemoved(m_playList.Remove(selected));
}

void TFrmMain::actPLClearExecute() {
  if (PlayListLoading())
    return;
  m_playList.Clear();
  m_control->ListCleared();
}

void TFrmMain::actPLOpenDirExecute() {
  const int selected = lvPL->SelectedRow();
  if (selected >= 0)
    ShellOpen(FolderOf(m_playList.At(selected).Path), true);
}

void TFrmMain::actPLSaveExecute() {
  TNameFileDialog dlg(this, QStringLiteral("选择播放列表保存位置："), m_appFolder);
  dlg.setNameFilters(PlayListFilters(false));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setDefaultSuffix(QStringLiteral("xml"));
  // A name typed without extension gets the one of the chosen format.
  connect(&dlg, &QFileDialog::filterSelected, &dlg,
          [&dlg](const QString &filter) { dlg.setDefaultSuffix(DefaultSuffixOfFilter(filter)); });
  if (dlg.exec() != QDialog::Accepted || dlg.ChosenNames().isEmpty())
    return;
  const QString file = dlg.ChosenNames().constFirst();
  // A full disk or a folder that takes no files: the old file stays, and the user is told.
  if (!SavePlayList(file, m_playList.Store()))
    QMessageBox::warning(this, QStringLiteral("Vidora"),
                         QStringLiteral("无法保存播放列表：") +
                             plat::NameForDisplay(QStringView(file)));
}

void TFrmMain::actPLLoadExecute() {
  TNameFileDialog dlg(this, QStringLiteral("选择播放列表所在位置："), m_appFolder);
  dlg.setNameFilters(PlayListFilters(true));
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setDefaultSuffix(QStringLiteral("xml"));
  if (dlg.exec() != QDialog::Accepted || dlg.ChosenNames().isEmpty())
    return;
  LoadPlayListFile(dlg.ChosenNames().constFirst());
}

void TFrmMain::LoadPlayListFile(const QString &file) {
  if (!plat::PathExists(file)) {
    PlayListLoaded(TListRead::Missing);
    return;
  }
  if (!m_listLoader.Start(file, m_settings.LoadAvailList))
    return;
  SetPlayListCommands();
  SetStatus(StatusLoadingList());
}

void TFrmMain::PlayListLoaded(TListRead result) {
  const bool atStart = m_loadingDefaultList;
  if (atStart) {
    m_loadingDefaultList = false;
    m_defaultListRead = result;
  }
  SetPlayListCommands();
  if (lblInfoInfo->text() == StatusLoadingList())
    SetStatus({});
  if (atStart && m_settings.OpenListWhenLoadFile && m_playList.Count() > 0)
    ShowPlayList(true);
  if (atStart && TimingReported())
    ReportTiming("VIDORA_LIST_READY", m_playList.Count());
  // What waited for the list, in the order it came.
  auto waiting = std::move(m_afterListLoad);
  m_afterListLoad.clear();
  for (auto &work : waiting)
    work();
}

void TFrmMain::WhenPlayListReady(std::function<void()> work) {
  if (PlayListLoading())
    m_afterListLoad.push_back(std::move(work));
  else
    work();
}

void TFrmMain::SetPlayListCommands() {
  const bool ready = !PlayListLoading();
  for (QAction *a : {actPLSave, actPLLoad, actPLClear, actPLPrev, actPLNext})
    a->setEnabled(ready);
  tbPlControlAdd->setEnabled(ready);
  tbPlControlDel->setEnabled(ready);
  PopupMenuPL2Popup();
}

void TFrmMain::SaveDefaultPlayList() {
  const QString file = m_appFolder + QStringLiteral("DefaultPlayList.xml");
  if (m_defaultListRead == TListRead::Failed && plat::PathExists(file)) {
    // A list that could not be read is kept aside (the newest one) before
    // anything is written in its place.
    const QString bad = file + QStringLiteral(".bad");
    QFile::remove(bad);
    RenameNoReplace(file, bad);
  }
  // A list never loaded is not replaced by an empty one.
  if (!m_defaultListRead && m_playList.Count() == 0)
    return;
  QElapsedTimer took;
  took.start();
  SavePlayList(file, m_playList.Store());
  if (TimingReported())
    ReportTiming("VIDORA_LIST_SAVED", took.nsecsElapsed() / 1000);
}

void TFrmMain::actFileOpenExecute() {
  const QStringList files = ChooseMediaFiles(this);
  if (files.isEmpty())
    return;
  WhenPlayListReady([this, files] {
    if (m_settings.ClearListWhenAddFile)
      m_playList.Clear(); // playback goes on
    AddFilesToList(files, TPlayList::AddAndPlay);
  });
}

void TFrmMain::tbPlControlAddClick() {
  const QStringList files = ChooseMediaFiles(this);
  AddFilesToList(files, TPlayList::AddOnly);
}

void TFrmMain::actPLPrevExecute() {
  m_control->Previous(lvPL->SelectedRow());
}

void TFrmMain::actPLNextExecute() {
  m_control->Next(lvPL->SelectedRow());
}

void TFrmMain::actPLPlayModeExecute() {
  auto *item = qobject_cast<QAction *>(sender());
  if (!item)
    return;
  m_control->SetPlayMode(item->data().toInt());
  for (QActionGroup *g : {m_modeGroupMain, m_modeGroupPopup})
    for (QAction *a : g->actions())
      a->setChecked(a->data().toInt() == m_control->PlayMode());
  // Random play needs no reseed: RandomBetween draws from the system-seeded
  // generator, so every run gets its own order.
}

void TFrmMain::PopupMenuPL2Popup() {
  const bool selected = lvPL->SelectedRow() >= 0 && !PlayListLoading();
  actPLPlayFile->setEnabled(selected);
  actPLDelFile->setEnabled(selected);
  actPLOpenDir->setEnabled(selected);
}

void TFrmMain::lvPLDragDrop(int from, int target) {
  if ((from == 0 && target == 0) || PlayListLoading())
    return;
  lvPL->SelectRow(m_playList.Move(from, target));
}

// ---------------------------------------------------------------- dropped files

void TFrmMain::dragEnterEvent(QDragEnterEvent *event) {
  if (event->mimeData()->hasUrls())
    event->acceptProposedAction();
}

void TFrmMain::dropEvent(QDropEvent *event) {
  const QStringList names = DroppedNames(event->mimeData());
  event->acceptProposedAction();
  FormDropFiles(names);
}

void TFrmMain::FormDropFiles(const QStringList &names) {
  if (names.isEmpty())
    return;
  WhenPlayListReady([this, names] {
    if (m_settings.ClearListWhenAddFile)
      m_playList.Clear();
    AddFilesToList(names, TPlayList::AddAndPlay);
  });
}

// ---------------------------------------------------------------- commands and keys

bool TFrmMain::FormKeyDown(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
  TKeyState state;
  state.FullScreen = actViewFullScreen->isChecked();
  state.HasCurrentFile = !m_control->CurrentFile().isEmpty();
  state.PlayEnabled = actPlayPlay->isEnabled();
  state.PauseEnabled = actPlayPause->isEnabled();
  const TKeyCommand command = KeyCommand(key, modifiers, state);
  if (command == TKeyCommand::None)
    return false;
  // A held key repeats: it toggles and steps once.
  if (autoRepeat)
    return true;
  switch (command) {
  case TKeyCommand::None:
  case TKeyCommand::Swallow:
    break;
  case TKeyCommand::ToggleFullScreen:
    actViewFullScreen->trigger();
    break;
  case TKeyCommand::LeaveFullScreen:
    // The mark stays set, so executing leaves.
    actViewFullScreen->setChecked(true);
    actViewFullScreen->trigger();
    break;
  case TKeyCommand::Pause:
    ApplyTopWindowMode(1);
    actPlayPause->trigger();
    break;
  case TKeyCommand::Play:
    actPlayPlay->trigger();
    break;
  case TKeyCommand::Prev:
    actPLPrev->trigger();
    break;
  case TKeyCommand::Next:
    actPLNext->trigger();
    break;
  }
  return true;
}

void TFrmMain::contextMenuEvent(QContextMenuEvent *event) {
  PopupMenuVideoPopup();
  PopupMenuVideo->popup(event->globalPos());
  event->accept();
}

void TFrmMain::PopupMenuVideoPopup() {
  const TVideoPopupState st = VideoPopupState(
      actViewFullScreen->isChecked(), actViewMinForm->isChecked(), m_control->CurrentFile());
  PopupMenuVideoExit->setVisible(st.ExitVisible);
  actViewMinForm->setEnabled(st.MinFormEnabled);
  actPlayPL->setEnabled(st.PlayListEnabled);
  if (st.FullScreenEnabled)
    actViewFullScreen->setEnabled(*st.FullScreenEnabled);
}

void TFrmMain::mnuViewTop1Click() {
  auto *item = qobject_cast<QAction *>(sender());
  if (!item)
    return;
  item->setChecked(true);
  m_settings.TopWindowMode = item->data().toInt();
  ApplyTopWindowMode(m_settings.TopWindowMode);
  // A read-only program folder keeps the mode for this run only.
  (void)WriteIniValue(m_iniFile, QStringLiteral("Form"), QStringLiteral("TopWindowMode"),
                      QString::number(m_settings.TopWindowMode));
}

void TFrmMain::actFileOpenURLExecute() {
  if (!FrmOpenURL)
    FrmOpenURL = new TFrmOpenURL(this);
  if (FrmOpenURL->exec() != QDialog::Accepted)
    return;
  // Played as typed, and not added to the list.
  m_control->SetCurrentFile(FrmOpenURL->Url());
  actPlayPlayExecute();
}

void TFrmMain::actHelpHomePageExecute() {
  ShellRun(WebAddress(QStringLiteral(VIDORA_HOME_PAGE)));
}

void TFrmMain::actHelpBBSExecute() {
  ShellRun(WebAddress(QStringLiteral(VIDORA_BBS_URL)));
}

void TFrmMain::actHelpHelpExecute() {
  ShellOpen(m_appFolder + QStringLiteral("help.html"), true);
}

// ---------------------------------------------------------------- companions

// A companion that is missing or cannot start changes nothing visible.
void TFrmMain::actVideoCameraExecute() {
  TCompanions(m_appFolder).StartCamora();
}

void TFrmMain::actVideoCompressExecute() {
  TCompanions(m_appFolder).StartSqueezo();
}

void TFrmMain::actHelpUpdexaExecute() {
  TCompanions(m_appFolder).StartUpdexa();
}

void TFrmMain::N12Click() {
  TCompanions(m_appFolder).StartReName(m_control->CurrentFile());
}

void TFrmMain::actHelpSearchExecute() {
  ShellRun(WebAddress(QStringLiteral(VIDORA_FILM_SEARCH_URL)));
}

// ---------------------------------------------------------------- options

void TFrmMain::actFileSetupExecute() {
  m_frmOption->exec();
}

void TFrmMain::ApplyCaptureAvailability() {
  m_capture->ApplyCaptureRule();
}

// ---------------------------------------------------------------- live video and recording

void TFrmMain::ConnectCapture() {
  TCaptureController *k = m_capture.get();
  TPlaybackController *c = m_control.get();
  connect(actVideoShow, &QAction::triggered, this, &TFrmMain::actVideoShowExecute);
  connect(actVideoStart, &QAction::triggered, this, &TFrmMain::actVideoStartExecute);
  connect(actVideoStop, &QAction::triggered, this, &TFrmMain::actVideoStopExecute);
  connect(actPlayCapturePic, &QAction::triggered, this, &TFrmMain::actPlayCapturePicExecute);
  // The playback stop's capture steps.
  connect(c, &TPlaybackController::CaptureRuleRequested, this, &TFrmMain::ApplyCaptureAvailability);
  connect(c, &TPlaybackController::LiveSourceStopRequested, k, &TCaptureController::StopGraph);
  connect(c, &TPlaybackController::RecordingWatchOff, k, &TCaptureController::WatchOff);
  connect(c, &TPlaybackController::RecordingHandOff, k, &TCaptureController::HandOffRecording);
  // What the capture commands show.
  connect(k, &TCaptureController::PlayStopRequested, this, &TFrmMain::actPlayStopExecute);
  connect(k, &TCaptureController::SourceKindChanged, c, &TPlaybackController::SetSourceKind);
  connect(k, &TCaptureController::RecordingChanged, c, &TPlaybackController::SetRecording);
  connect(k, &TCaptureController::CaptureActionsChanged, this, [this](const TCaptureActions &a) {
    actVideoShow->setEnabled(a.Show);
    actVideoStart->setEnabled(a.Start);
    actVideoStop->setEnabled(a.Stop);
    UpdateSnapshotAction();
  });
  connect(k, &TCaptureController::PlayActionsChanged, this,
          [this](bool play, bool pause, bool stop) {
            SetPlayActions({play, pause, stop});
          });
  connect(k, &TCaptureController::StatusChanged, this, &TFrmMain::SetStatus);
  connect(k, &TCaptureController::TitleChanged, this, &QWidget::setWindowTitle);
  connect(k, &TCaptureController::TrackBarVisibleChanged, TrackBar, &QWidget::setVisible);
  connect(k, &TCaptureController::TimesChanged, this,
          [this](const QString &current, const QString &total) {
            lblInfoCurTime->setText(current);
            lblInfoTotalTime->setText(total);
          });
  connect(k, &TCaptureController::FullScreenOffRequested, this, [this] {
    if (actViewFullScreen->isChecked())
      actViewFullScreen->trigger();
  });
  connect(k, &TCaptureController::TopWindowModeRequested, this,
          [this] { ApplyTopWindowMode(m_settings.TopWindowMode); });
  connect(k, &TCaptureController::FrameReady, this, [this](const QImage &frame) {
    const bool first = VideoWindow->GrabFrame().isNull() != frame.isNull();
    VideoWindow->SetFrame(frame);
    if (first)
      UpdateSnapshotAction();
  });
  connect(k, &TCaptureController::Idle, this, [this] {
    if (m_closeWhenIdle) {
      m_closeWhenIdle = false;
      QTimer::singleShot(0, this, &QWidget::close);
    }
  });
  // A file's picture comes and goes with these.
  connect(c, &TPlaybackController::ActionsChanged, this, &TFrmMain::UpdateSnapshotAction);
  connect(c, &TPlaybackController::MediumClosed, this, &TFrmMain::UpdateSnapshotAction);
  connect(m_graph, &TMediaGraph::VideoSizeChanged, this, &TFrmMain::UpdateSnapshotAction);
}

void TFrmMain::actVideoShowExecute() {
  m_capture->actVideoShowExecute();
}

void TFrmMain::actVideoStartExecute() {
  m_capture->actVideoStartExecute();
}

void TFrmMain::actVideoStopExecute() {
  m_capture->actVideoStopExecute();
}

void TFrmMain::UpdateSnapshotAction() {
  bool shown = m_capture->LivePicture();
  if (!shown && m_control->SourceKind() == 1 && m_graph->Active()) {
    const int state = GraphState();
    shown = (state == gsPlaying || state == gsPaused) && m_graph->HasVideo();
  }
  actPlayCapturePic->setEnabled(shown);
  actPlayCapturePic->setVisible(shown);
}

QImage TFrmMain::ShownPicture() const {
  // The frame as the window paints it: letter-boxed at the window's size.
  if (VideoWindow->GrabFrame().isNull())
    return {};
  return VideoWindow->grab().toImage();
}

void TFrmMain::actPlayCapturePicExecute() {
  if (!actPlayCapturePic->isEnabled())
    return;
  try {
    QString file;
    switch (SaveStillFrame(ShownPicture(), m_settings, file)) {
    case TSnapshotResult::Saved:
      m_snapshotFile = file;
      break;
    case TSnapshotResult::NoPicture:
      break; // nothing to save, nothing to say
    case TSnapshotResult::Failed:
      SetStatus(StatusSnapshotError());
      break;
    }
  } catch (...) {
    SetStatus(StatusSnapshotError());
  }
}

// ---------------------------------------------------------------- skins

void TFrmMain::actHelpQuickHelpExecute() {
  FrmQuickHelp->exec();
}

void TFrmMain::actHelpAboutSoftExecute() {
  FrmAboutSoft->exec();
}

void TFrmMain::actHelpAboutMeExecute() {
  FrmAboutMe->exec();
}

bool TFrmMain::SkinActive() const {
  return SkinData1 && SkinData1->Active();
}

bool TFrmMain::BuildSkinMenu(QMenu *menuItem) {
  menuItem->clear();
  if (!m_newSkin->ReadSkinList())
    return false;
  for (const QString &name : m_newSkin->SkinNames()) {
    QAction *item = menuItem->addAction(name);
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, &TFrmMain::SkinMenuClick);
  }
  return true;
}

void TFrmMain::SkinMenuClick() {
  auto *item = qobject_cast<QAction *>(sender());
  if (!item)
    return;
  for (QAction *sibling : mnuViewSkin->actions())
    sibling->setChecked(sibling == item);
  m_newSkin->ChooseSkin(item->text());
}

void TFrmMain::LoadSavedSkin(QMenu *menuItem) {
  const QString marked = m_newSkin->LoadSavedSkin();
  // The first item of the stored name carries the mark.
  bool found = false;
  for (QAction *item : menuItem->actions()) {
    const bool mark = !found && !marked.isEmpty() && item->text() == marked;
    item->setChecked(mark);
    found = found || mark;
  }
}

// ---------------------------------------------------------------- window modes

void TFrmMain::MakeVideoWindows() {
  // One borderless window per monitor-filling mode; the video widget moves
  // into it and back.
  m_fullScreenWindow = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
  m_fullScreenWindow->setObjectName(QStringLiteral("FrmFullScreen"));
  m_fullScreenWindow->setWindowTitle(QStringLiteral("Vidora"));
  m_fullScreenWindow->setProperty("PassKeysToMain", true);
  QPalette black = m_fullScreenWindow->palette();
  black.setColor(QPalette::Window, Qt::black);
  m_fullScreenWindow->setPalette(black);
  m_fullScreenWindow->setAutoFillBackground(true);
  auto *box = new QVBoxLayout(m_fullScreenWindow);
  box->setContentsMargins(0, 0, 0, 0);
  m_fullScreenWindow->installEventFilter(this);
  // The bar is a child of the full-screen window, so it stays above it.
  FrmMinControlBar = new TFrmMinControlBar(this, m_fullScreenWindow);

  // Desktop play: below every other window, off the task bar, never focused.
  m_desktopWindow =
      new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  m_desktopWindow->setObjectName(QStringLiteral("FrmDesktopPlay"));
  m_desktopWindow->setWindowTitle(QStringLiteral("Vidora"));
  m_desktopWindow->setAttribute(Qt::WA_ShowWithoutActivating);
  m_desktopWindow->setPalette(black);
  m_desktopWindow->setAutoFillBackground(true);
  auto *desk = new QVBoxLayout(m_desktopWindow);
  desk->setContentsMargins(0, 0, 0, 0);
}

bool TFrmMain::GetVideoSize(int &width, int &height) {
  width = height = 0;
  try {
    if (m_capture && m_capture->LivePicture()) {
      const QSize live = VideoWindow->GrabFrame().size();
      width = live.width();
      height = live.height();
      return !live.isEmpty();
    }
    return m_graph->NativeVideoSize(width, height) && width > 0 && height > 0;
  } catch (...) {
    return false;
  }
}

void TFrmMain::actViewFullScreenExecute() {
  // Qt has toggled the mark: it now says which way to go. Entering needs a
  // picture; leaving is always possible, so the mark never disagrees with
  // the screen.
  const bool enter = actViewFullScreen->isChecked();
  try {
    int w = 0, h = 0;
    if (enter && !m_fullScreen &&
        VideoModeAllowed(m_control->SourceKind(), m_control->CurrentFile(), GraphState(),
                         GetVideoSize(w, h)))
      EnterFullScreen();
    else if (!enter && m_fullScreen)
      ReturnToWindow();
  } catch (...) {
  }
  actViewFullScreen->setChecked(m_fullScreen);
}

void TFrmMain::EnterFullScreen() {
  QScreen *screen =
      VideoWindow->screen() ? VideoWindow->screen() : QGuiApplication::primaryScreen();
  if (m_desktopPlay)
    ReturnToWindow();
  hide();
  m_fullScreenWindow->layout()->addWidget(VideoWindow);
  VideoWindow->show();
  m_fullScreenWindow->setScreen(screen);
  m_fullScreenWindow->setGeometry(screen->geometry());
  m_fullScreenWindow->showFullScreen();
  m_fullScreen = true;
  ApplyTopWindowMode(1);
  FrmMinControlBar->ShowOver(m_fullScreenWindow, m_control->SourceKind() == 1);
  TKxHideForm &dock = FrmMinControlBar->HideForm().HideForm();
  dock.SetAlwaysTop(true);
  dock.SetDockPos(dpBottom);
  dock.SetFormHide();
  m_fullScreenWindow->activateWindow();
  VideoWindow->setFocus();
}

void TFrmMain::ReturnToWindow() {
  // Ends full screen and desktop play: the video goes back to its panel.
  auto *panel = static_cast<QVBoxLayout *>(m_videoPanel->layout());
  panel->insertWidget(0, VideoWindow, 1);
  VideoWindow->show();
  const bool wasFullScreen = m_fullScreen;
  m_fullScreen = m_desktopPlay = false;
  m_fullScreenWindow->hide();
  m_desktopWindow->hide();
  if (wasFullScreen) {
    FrmMinControlBar->HideBar();
    show();
    RefreshVideoFrame();
    ApplyTopWindowMode(m_settings.TopWindowMode);
    activateWindow();
    raise();
  }
}

void TFrmMain::VideoWindowClick() {
  if (!m_fullScreen)
    return;
  FrmMinControlBar->HideForm().HideForm().SetAlwaysTop(true);
  m_fullScreenWindow->activateWindow();
  VideoWindow->setFocus();
}

void TFrmMain::RefreshVideoFrame() {
  // The video widget keeps its last picture: a repaint redraws it without
  // pausing and running the graph.
  VideoWindow->update();
}

void TFrmMain::SetInfoBarLayout(bool on) {
  if (on)
    lblInfoInfo->setFixedWidth(330);
  else {
    lblInfoInfo->setMinimumWidth(0);
    lblInfoInfo->setMaximumWidth(QWIDGETSIZE_MAX);
  }
  lblInfoFileName->setVisible(on);
}

void TFrmMain::actViewMinFormExecute() {
  // Qt has toggled the mark; the rule decides whether that stands.
  const bool on = actViewMinForm->isChecked();
  if (!MinFormAllowed(m_starting, GraphState(), !on)) {
    actViewMinForm->setChecked(!on);
    return;
  }
  m_settings.ShowMin = on;
  TMinFormKeep keep;
  keep.MenuBar = m_settings.MenuBar;
  keep.ControlBar = m_settings.ConntrolBar;
  keep.TrackBar = m_settings.TrackBar;
  keep.StatusBar = m_settings.StatusBar;
  const TMinFormLayout layout = MinFormLayout(on, keep, SkinActive());
  menuBar()->setVisible(layout.MenuAndCaption);
  const bool framed = !windowFlags().testFlag(Qt::FramelessWindowHint);
  if (framed != layout.MenuAndCaption && !m_fullScreen) {
    // The caption goes with the frame: the window is re-created, so its place
    // and its top mode are given again.
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    const bool visible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, !layout.MenuAndCaption);
    if (layout.MenuAndCaption)
      setGeometry(inner);
    else
      setGeometry(QRect(frame.topLeft(), inner.size()));
    if (visible)
      show();
    ApplyTopWindowMode(m_settings.TopWindowMode);
  }
  tbControl->setVisible(layout.ControlBar);
  TrackBar->setVisible(layout.TrackBar);
  statusBar()->setVisible(layout.StatusBar);
  SetInfoBarLayout(layout.InfoBarFileName);
  (void)WriteIniValue(m_iniFile, QStringLiteral("MinForm"), QStringLiteral("ShowMin"),
                      on ? QStringLiteral("1") : QStringLiteral("0"));
}

void TFrmMain::actPlayDesktopExecute() {
  try {
    if (m_desktopPlay) {
      ReturnToWindow();
      setWindowState(windowState() & ~Qt::WindowMinimized);
      show();
      return;
    }
    int w = 0, h = 0;
    if (!VideoModeAllowed(m_control->SourceKind(), m_control->CurrentFile(), GraphState(),
                          GetVideoSize(w, h)))
      return;
    QScreen *screen =
        VideoWindow->screen() ? VideoWindow->screen() : QGuiApplication::primaryScreen();
    if (m_fullScreen)
      ReturnToWindow();
    // The video stands in for the wallpaper: a borderless window of the
    // whole monitor below every other window; the desktop itself is untouched.
    m_desktopWindow->layout()->addWidget(VideoWindow);
    VideoWindow->show();
    m_desktopWindow->setScreen(screen);
    m_desktopWindow->setGeometry(screen->geometry());
    m_desktopWindow->winId();
    platx11::SetBelow(m_desktopWindow->windowHandle(), true);
    platx11::SetSkipTaskbar(m_desktopWindow->windowHandle(), true);
    m_desktopWindow->show();
    m_desktopWindow->lower();
    m_desktopPlay = true;
    showMinimized();
  } catch (...) {
  }
}

void TFrmMain::changeEvent(QEvent *event) {
  QMainWindow::changeEvent(event);
  // Bringing the window back (task bar, window list) ends desktop play.
  if (m_desktopPlay && !isMinimized() &&
      (event->type() == QEvent::WindowStateChange ||
       (event->type() == QEvent::ActivationChange && isActiveWindow())))
    QTimer::singleShot(0, this, [this] {
      if (m_desktopPlay && !isMinimized())
        actPlayDesktopExecute();
    });
}

void TFrmMain::KeepFrameOnScreen(int tries) {
  // The frame is known once the window manager framed the window; a title
  // bar above the screen's top (no way to grab it) is moved down then.
  if (frameGeometry() == geometry() && tries < 40) {
    QTimer::singleShot(25, this, [this, tries] { KeepFrameOnScreen(tries + 1); });
    return;
  }
  QScreen *sc = screen();
  if (!sc || isMaximized())
    return;
  const QRect avail = sc->availableGeometry();
  QPoint at = frameGeometry().topLeft();
  at.setX(std::clamp(at.x(), avail.left(),
                     std::max(avail.left(), avail.right() + 1 - frameGeometry().width())));
  at.setY(std::clamp(at.y(), avail.top(),
                     std::max(avail.top(), avail.bottom() + 1 - frameGeometry().height())));
  if (at != frameGeometry().topLeft())
    move(at);
}

// ---------------------------------------------------------------- the desktop

void TFrmMain::StartMpris(const QString &instance) {
  TMprisHooks hooks;
  hooks.Open = [this](const QString &name) {
    if (IsWebAddress(name) || plat::IsRegularFile(name))
      OpenFromOutside(name);
  };
  hooks.Raise = [this] {
    showNormal();
    raise();
    activateWindow();
  };
  hooks.Quit = [this] { close(); };
  hooks.Volume = [this] { return tbVolume->value(); };
  hooks.SetVolume = [this](int level) { tbVolume->setValue(level); };
  QString id = TFileAssociations::DesktopId;
  id.chop(int(qstrlen(".desktop")));
  auto *mpris = new TMprisService(*m_control, m_playList, std::move(hooks), id, instance, this);
  connect(tbVolume, &QSlider::valueChanged, mpris, &TMprisService::VolumeChanged);
}

// The tracks of the open medium at the end of the video context menu, listed
// afresh each time it opens.
void TFrmMain::BuildTrackMenus() {
  PopupMenuVideo->addSeparator();
  const struct {
    TTrackKind kind;
    const char *name, *caption;
  } menus[] = {{TTrackKind::Audio, "mnuAudioTrack", "音轨"},
               {TTrackKind::Subtitle, "mnuSubtitle", "字幕"}};
  for (const auto &m : menus) {
    QMenu *menu = PopupMenuVideo->addMenu(QString::fromUtf8(m.caption));
    menu->setObjectName(QString::fromLatin1(m.name));
    const TTrackKind kind = m.kind;
    connect(PopupMenuVideo, &QMenu::aboutToShow, menu, [this, menu, kind] {
      menu->clear();
      auto *group = new QActionGroup(menu);
      for (const TTrackItem &item : TrackItems(*m_graph, kind)) {
        QAction *a = menu->addAction(item.Text);
        a->setCheckable(true);
        a->setChecked(item.Checked);
        group->addAction(a);
        const int index = item.Index;
        connect(a, &QAction::triggered, this,
                [this, kind, index] { m_graph->SelectTrack(kind, index); });
      }
      menu->setEnabled(!menu->isEmpty());
    });
    menu->setEnabled(false);
  }
}
