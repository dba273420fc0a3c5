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

#include "MediaTypes.h"
#include "PlatFs.h"
#include "PlatNames.h"
#include "PlatX11.h"
#include "PlayListFile.h"
#include "PlayListFormats.h"
#include "PlayModes.h"
#include "PlaybackRules.h"
#include "StartTiming.h"
#include "TAdTickerBar.h"
#include "TCaptureController.h"
#include "TCompanions.h"
#include "TFileAssociations.h"
#include "TFrmAbout.h"
#include "TFrmMinControlBar.h"
#include "TFrmOpenURL.h"
#include "TFrmOption.h"
#include "TKxHideFormHost.h"
#include "TMediaGraph.h"
#include "TMprisService.h"
#include "TNewSkin.h"
#include "TPlayListView.h"
#include "TPlaybackController.h"
#include "TStillFrame.h"
#include "TStyleSheetSkin.h"
#include "TTrackBar.h"
#include "TVideoWindow.h"
#include "TWindowModes.h"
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
  setAcceptDrops(true);
  m_graph = options.Graph ? options.Graph : new TMediaGraph;
  m_graph->setParent(this);
  TSessionOptions so;
  so.AppFolder = WithSlash(options.AppFolder.isEmpty() ? ::AppFolder() : options.AppFolder);
  so.InstanceName = options.InstanceName;
  so.Sink = options.Sink;
  so.Times = options.Times;
  m_session = new TPlayerSession(*m_graph, so, nullptr, this);
  connect(m_session, &TPlayerSession::PreloadRequested, m_graph, &TMediaGraph::PreloadFile);
  connect(m_session, &TPlayerSession::PreloadCancelRequested, m_graph, &TMediaGraph::CancelPreload);
  // Before the widgets: a file this copy will play starts opening now and
  // prerolls while the window is built and shown. The wake-up it queues is
  // handled once the loop runs, when the handlers are connected.
  m_session->HandOffCommandLine(options.Arguments);

  BuildActions();
  BuildWidgets();
  BuildMenus();
  MakeModes();
  ConnectHandlers();
  qApp->installEventFilter(new TKeyPreview(this));
  m_adTicker = new TAdTickerBar(statusBar());
  m_adTicker->LoadAdTicker();
  // The skin is applied before the window is first shown: no repaint in
  // another look, no wait.
  SkinData1 = std::make_unique<TStyleSheetSkin>();
  m_newSkin = std::make_unique<TNewSkin>(*SkinData1);
  m_newSkin->SetSkinPath(AppFolder() + QStringLiteral("Skins/"));
  BuildSkinMenu(mnuViewSkin);
  LoadSavedSkin(mnuViewSkin);
  FrmAboutSoft = new TFrmAboutSoft(AppFolder(), this);
  FrmAboutMe = new TFrmAboutMe(AppFolder(), this);
  FrmQuickHelp = new TFrmQuickHelp(this);
  connect(actHelpQuickHelp, &QAction::triggered, this, &TFrmMain::actHelpQuickHelpExecute);
  connect(actHelpAboutSoft, &QAction::triggered, this, &TFrmMain::actHelpAboutSoftExecute);
  connect(actHelpAboutMe, &QAction::triggered, this, &TFrmMain::actHelpAboutMeExecute);

  m_frmOption = new TFrmOption(m_session->Settings(), IniFile(), AppFolder(), this);
  // No devices until the dialog has listed them (on the side); the rule
  // runs again when they are.
  m_session->SetCaptureChoice(m_frmOption->CaptureChoice());
  connect(m_frmOption, &TFrmOption::CaptureChoiceChanged, this,
          [this] { m_session->SetCaptureChoice(m_frmOption->CaptureChoice()); });
  connect(m_frmOption, &TFrmOption::DevicesListed, this, &TFrmMain::ApplyCaptureAvailability);
  connect(actFileSetup, &QAction::triggered, this, &TFrmMain::actFileSetupExecute);
  StartMpris(options.InstanceName);
  BuildTrackMenus();
}

TFrmMain::~TFrmMain() {
  // The video window must stop drawing the graph before the graph goes.
  if (VideoWindow)
    VideoWindow->SetGraph(nullptr);
  // The modes' windows are top-level of their own; the video widget may sit
  // in one of them and goes back to its panel first.
  delete m_modes;
  // The session plays on the graph and the bus service asks its controller:
  // they go first.
  delete m_mpris;
  delete m_session;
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
  lvPL->setModel(&m_session->PlayList());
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
  connect(m_graph, &TMediaGraph::FrameReady, this, &TFrmMain::FilterGraphFrameReady);
  ConnectSession();
  connect(actVideoShow, &QAction::triggered, this, &TFrmMain::actVideoShowExecute);
  connect(actVideoStart, &QAction::triggered, this, &TFrmMain::actVideoStartExecute);
  connect(actVideoStop, &QAction::triggered, this, &TFrmMain::actVideoStopExecute);
  connect(actPlayCapturePic, &QAction::triggered, this, &TFrmMain::actPlayCapturePicExecute);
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
  PopupMenuPL2Popup();
}

// ---------------------------------------------------------------- start and close

bool TFrmMain::ActivateRunningCopy() {
  return m_session->ActivateRunningCopy();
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
    m_session->EndStart();
    if (TimingReported())
      ReportTiming("VIDORA_SHOWN");
  }
}

void TFrmMain::FormShowFirst() {
  m_session->FirstShow();
  const PlayerSettings &settings = Settings();
  QRect rect;
  bool maximized = false;
  if (ReadFormPosition(IniFile(), settings, rect, maximized))
    m_modes->PlaceWindow(rect, maximized);
  m_session->ApplyTopMode(settings.TopWindowMode);
  if (settings.ShowMin) {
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
  // A recording's file is completed first; the close comes back then.
  if (!m_session->Close()) {
    event->ignore();
    return;
  }
  // A read-only program folder must not keep the window from closing.
  const bool maximized = isMaximized();
  (void)SaveFormPosition(IniFile(), Settings(), maximized ? normalGeometry() : geometry(),
                         maximized);
  event->accept();
}

void TFrmMain::actFileExitExecute() {
  close();
}

// ---------------------------------------------------------------- playback

void TFrmMain::SetPlayActions(const TPlayActions &enabled) {
  actPlayPlay->setEnabled(enabled.Play);
  actPlayPause->setEnabled(enabled.Pause);
  actPlayStop->setEnabled(enabled.Stop);
}

void TFrmMain::actPlayPlayExecute() {
  m_session->Play();
}

void TFrmMain::actPlayPauseExecute() {
  m_session->Pause();
}

void TFrmMain::actPlayStopExecute() {
  m_session->Stop();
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

void TFrmMain::ConnectSession() {
  TPlayerSession *s = m_session;
  connect(s, &TPlayerSession::TitleChanged, this, &QWidget::setWindowTitle);
  connect(s, &TPlayerSession::FileNameChanged, lblInfoFileName, &QLabel::setText);
  connect(s, &TPlayerSession::StatusChanged, lblInfoInfo, &QLabel::setText);
  connect(s, &TPlayerSession::CurrentTimeChanged, lblInfoCurTime, &QLabel::setText);
  connect(s, &TPlayerSession::TotalTimeChanged, lblInfoTotalTime, &QLabel::setText);
  connect(s, &TPlayerSession::TrackRangeChanged, this, [this](int maximum, int step) {
    TrackBar->setRange(0, maximum);
    TrackBar->setTickInterval(step);
  });
  connect(s, &TPlayerSession::TrackPositionChanged, TrackBar, &QSlider::setValue);
  connect(s, &TPlayerSession::TrackVisibleChanged, TrackBar, &QWidget::setVisible);
  connect(s, &TPlayerSession::TrackHintChanged, this, [this](const QString &text) {
    TrackBar->setToolTip(text);
    if (TrackBar->underMouse())
      QToolTip::showText(QCursor::pos(), text, TrackBar);
  });
  connect(s, &TPlayerSession::PlayActionsChanged, this, &TFrmMain::SetPlayActions);
  connect(s, &TPlayerSession::CaptureActionsChanged, this, [this](const TCaptureActions &a) {
    actVideoShow->setEnabled(a.Show);
    actVideoStart->setEnabled(a.Start);
    actVideoStop->setEnabled(a.Stop);
  });
  // A picture comes and goes with these.
  connect(s, &TPlayerSession::PictureChanged, this, &TFrmMain::UpdateSnapshotAction);
  connect(m_graph, &TMediaGraph::VideoSizeChanged, this, &TFrmMain::UpdateSnapshotAction);
  connect(s, &TPlayerSession::VolumeChanged, this, [this](int level, const QString &hint) {
    tbVolume->setValue(level);
    tbVolume->setToolTip(hint);
  });
  connect(s, &TPlayerSession::EntrySelected, lvPL, &TPlayListView::SelectRow);
  connect(s, &TPlayerSession::PlayModeChanged, this, [this](int mode) {
    for (QActionGroup *g : {m_modeGroupMain, m_modeGroupPopup})
      for (QAction *a : g->actions())
        a->setChecked(a->data().toInt() == mode);
  });
  connect(s, &TPlayerSession::TopModeChanged, this, [this](int mode) {
    if (auto *top = N27->findChild<QAction *>(QStringLiteral("mnuViewTop%1").arg(mode)))
      top->setChecked(true);
  });
  connect(s, &TPlayerSession::StayOnTopRequested, m_modes, &TWindowModes::SetStayOnTop);
  connect(s, &TPlayerSession::FullScreenRequested, this, [this](bool on) {
    if (actViewFullScreen->isChecked() != on)
      actViewFullScreen->trigger();
  });
  connect(actViewFullScreen, &QAction::toggled, s, &TPlayerSession::SetFullScreenMark);
  // Entered anew at every play start: the mark is cleared first, so the
  // bars a start showed (the position bar) are hidden again.
  connect(s, &TPlayerSession::MinFormRequested, this, [this] {
    actViewMinForm->setChecked(false);
    actViewMinForm->trigger();
  });
  connect(s, &TPlayerSession::PlayListPanelRequested, this, &TFrmMain::ShowPlayList);
  connect(s, &TPlayerSession::ListLoadingChanged, this, &TFrmMain::SetPlayListCommands);
  connect(s, &TPlayerSession::RepaintRequested, this, qOverload<>(&QWidget::update));
  connect(s, &TPlayerSession::MediumClosed, this, [this] {
    VideoWindow->ClearFrame();
    m_firstFrameReported = false;
  });
  connect(s, &TPlayerSession::LiveFrame, this, [this](const QImage &frame) {
    const bool first = VideoWindow->GrabFrame().isNull() != frame.isNull();
    VideoWindow->SetFrame(frame);
    if (first)
      UpdateSnapshotAction();
  });
  connect(s, &TPlayerSession::RaiseRequested, this, &TFrmMain::MapFileActivateRequested);
  connect(s, &TPlayerSession::CloseReady, this, &QWidget::close, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- time and seeking

void TFrmMain::TrackBarMouseDown(int) {
  m_session->TrackPress();
}

void TFrmMain::TrackBarChange(int position) {
  m_session->TrackChange(position);
}

void TFrmMain::TrackBarMouseUp(int x) {
  m_session->TrackRelease(x, TrackBar->width());
}

void TFrmMain::TrackBarMouseMove(int x) {
  m_session->TrackHover(x, TrackBar->width());
}

// ---------------------------------------------------------------- volume

void TFrmMain::tbVolumeChange(int position) {
  m_session->SetVolume(position);
}

void TFrmMain::tbVolumeMouseDown(int) {
  m_session->HoldStatus();
}

void TFrmMain::tbVolumeMouseUp(int) {
  m_session->RestoreStatus();
}

void TFrmMain::VideoWindowWheel(int delta) {
  m_session->WheelVolume(delta);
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

bool TFrmMain::eventFilter(QObject *watched, QEvent *event) {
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
  m_session->AddFiles(files, how);
}

void TFrmMain::AddFileToList(const QString &file, TPlayList::AddHow how) {
  AddFilesToList(QStringList{file}, how);
}

void TFrmMain::actPLPlayFileExecute() {
  m_session->PlayEntry(lvPL->SelectedRow());
}

void TFrmMain::lvPLDoubleClick() {
  actPLPlayFileExecute();
}

void TFrmMain::actPLDelFileExecute() {
  m_session->DeleteEntry(lvPL->SelectedRow());
}

void TFrmMain::actPLClearExecute() {
  m_session->ClearList();
}

void TFrmMain::actPLOpenDirExecute() {
  const int selected = lvPL->SelectedRow();
  if (selected >= 0)
    ShellOpen(FolderOf(PlayList().At(selected).Path), true);
}

void TFrmMain::actPLSaveExecute() {
  TNameFileDialog dlg(this, QStringLiteral("选择播放列表保存位置："), AppFolder());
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
  if (!m_session->SavePlayList(file))
    QMessageBox::warning(this, QStringLiteral("Vidora"),
                         QStringLiteral("无法保存播放列表：") +
                             plat::NameForDisplay(QStringView(file)));
}

void TFrmMain::actPLLoadExecute() {
  TNameFileDialog dlg(this, QStringLiteral("选择播放列表所在位置："), AppFolder());
  dlg.setNameFilters(PlayListFilters(true));
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setDefaultSuffix(QStringLiteral("xml"));
  if (dlg.exec() != QDialog::Accepted || dlg.ChosenNames().isEmpty())
    return;
  m_session->LoadPlayList(dlg.ChosenNames().constFirst());
}

void TFrmMain::SetPlayListCommands(bool loading) {
  for (QAction *a : {actPLSave, actPLLoad, actPLClear, actPLPrev, actPLNext})
    a->setEnabled(!loading);
  tbPlControlAdd->setEnabled(!loading);
  tbPlControlDel->setEnabled(!loading);
  PopupMenuPL2Popup();
}

void TFrmMain::actFileOpenExecute() {
  m_session->OpenFiles(ChooseMediaFiles(this));
}

void TFrmMain::tbPlControlAddClick() {
  m_session->AddFiles(ChooseMediaFiles(this), TPlayList::AddOnly);
}

void TFrmMain::actPLPrevExecute() {
  m_session->Previous(lvPL->SelectedRow());
}

void TFrmMain::actPLNextExecute() {
  m_session->Next(lvPL->SelectedRow());
}

void TFrmMain::actPLPlayModeExecute() {
  if (auto *item = qobject_cast<QAction *>(sender()))
    m_session->SetPlayMode(item->data().toInt());
}

void TFrmMain::PopupMenuPL2Popup() {
  const bool selected = lvPL->SelectedRow() >= 0 && !PlayListLoading();
  actPLPlayFile->setEnabled(selected);
  actPLDelFile->setEnabled(selected);
  actPLOpenDir->setEnabled(selected);
}

void TFrmMain::lvPLDragDrop(int from, int target) {
  m_session->MoveEntry(from, target);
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
  m_session->OpenFiles(names);
}

// ---------------------------------------------------------------- commands and keys

bool TFrmMain::FormKeyDown(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
  const TKeyCommand command = m_session->Key(key, modifiers);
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
    m_session->ApplyTopMode(tmNever);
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
  const TVideoPopupState st =
      VideoPopupState(actViewFullScreen->isChecked(), actViewMinForm->isChecked(), CurrentFile());
  PopupMenuVideoExit->setVisible(st.ExitVisible);
  actViewMinForm->setEnabled(st.MinFormEnabled);
  actPlayPL->setEnabled(st.PlayListEnabled);
  if (st.FullScreenEnabled)
    actViewFullScreen->setEnabled(*st.FullScreenEnabled);
}

void TFrmMain::mnuViewTop1Click() {
  if (auto *item = qobject_cast<QAction *>(sender()))
    m_session->ChooseTopMode(item->data().toInt());
}

void TFrmMain::actFileOpenURLExecute() {
  if (!FrmOpenURL)
    FrmOpenURL = new TFrmOpenURL(this);
  if (FrmOpenURL->exec() != QDialog::Accepted)
    return;
  // Played as typed, and not added to the list.
  m_session->OpenUrl(FrmOpenURL->Url());
}

void TFrmMain::actHelpHomePageExecute() {
  ShellRun(WebAddress(QStringLiteral(VIDORA_HOME_PAGE)));
}

void TFrmMain::actHelpBBSExecute() {
  ShellRun(WebAddress(QStringLiteral(VIDORA_BBS_URL)));
}

void TFrmMain::actHelpHelpExecute() {
  ShellOpen(AppFolder() + QStringLiteral("help.html"), true);
}

// ---------------------------------------------------------------- companions

// A companion that is missing or cannot start changes nothing visible.
void TFrmMain::actVideoCameraExecute() {
  TCompanions(AppFolder()).StartCamora();
}

void TFrmMain::actVideoCompressExecute() {
  TCompanions(AppFolder()).StartSqueezo();
}

void TFrmMain::actHelpUpdexaExecute() {
  TCompanions(AppFolder()).StartUpdexa();
}

void TFrmMain::N12Click() {
  TCompanions(AppFolder()).StartReName(CurrentFile());
}

void TFrmMain::actHelpSearchExecute() {
  ShellRun(WebAddress(QStringLiteral(VIDORA_FILM_SEARCH_URL)));
}

// ---------------------------------------------------------------- options

void TFrmMain::actFileSetupExecute() {
  m_frmOption->exec();
}

void TFrmMain::ApplyCaptureAvailability() {
  m_session->ApplyCaptureRule();
}

// ---------------------------------------------------------------- live video and recording

void TFrmMain::actVideoShowExecute() {
  m_session->ShowVideo();
}

void TFrmMain::actVideoStartExecute() {
  m_session->StartRecording();
}

void TFrmMain::actVideoStopExecute() {
  m_session->StopVideo();
}

void TFrmMain::UpdateSnapshotAction() {
  const bool shown = m_session->LivePicture() || (m_session->MediumShown() && m_graph->HasVideo());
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
  QString file;
  switch (SaveStillFrame(ShownPicture(), m_session->Settings(), file)) {
  case TSnapshotResult::Saved:
    m_snapshotFile = file;
    break;
  case TSnapshotResult::NoPicture:
    break; // nothing to save, nothing to say
  case TSnapshotResult::Failed:
    m_session->ShowStatus(StatusSnapshotError());
    break;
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

void TFrmMain::MakeModes() {
  TWindowModes::TParts parts;
  parts.Main = this;
  parts.Video = VideoWindow;
  parts.VideoHome = static_cast<QBoxLayout *>(m_videoPanel->layout());
  parts.MenuBar = menuBar();
  parts.ControlBar = tbControl;
  parts.TrackBar = TrackBar;
  parts.StatusBar = statusBar();
  parts.StatusLabel = lblInfoInfo;
  parts.FileNameLabel = lblInfoFileName;
  m_modes = new TWindowModes(parts, this);
  for (QWidget *surface : {static_cast<QWidget *>(tbControl), static_cast<QWidget *>(statusBar()),
                           static_cast<QWidget *>(VideoWindow)})
    m_modes->AddDragSurface(surface);
  // The bar is a child of the full-screen window, so it stays above it.
  FrmMinControlBar = new TFrmMinControlBar(*this, *m_session, m_modes->FullScreenWindow());
  m_modes->SetMiniBar(FrmMinControlBar);
  connect(m_modes, &TWindowModes::FullScreenEntered, m_session,
          [this] { m_session->ApplyTopMode(tmNever); });
  connect(m_modes, &TWindowModes::ReturnedFromFullScreen, m_session,
          [this] { m_session->ApplyTopMode(Settings().TopWindowMode); });
  connect(m_modes, &TWindowModes::FullScreenCloseRequested, this, [this] {
    actViewFullScreen->setChecked(true);
    actViewFullScreen->trigger();
  });
  connect(m_modes, &TWindowModes::DesktopPlayEndRequested, this, &TFrmMain::actPlayDesktopExecute);
}

bool TFrmMain::GetVideoSize(int &width, int &height) {
  width = height = 0;
  if (m_session->LivePicture()) {
    const QSize live = VideoWindow->GrabFrame().size();
    width = live.width();
    height = live.height();
    return !live.isEmpty();
  }
  return m_graph->NativeVideoSize(width, height) && width > 0 && height > 0;
}

void TFrmMain::actViewFullScreenExecute() {
  // Qt has toggled the mark: it now says which way to go. Entering needs a
  // picture; leaving is always possible, so the mark never disagrees with
  // the screen.
  const bool enter = actViewFullScreen->isChecked();
  int w = 0, h = 0;
  if (enter && !m_modes->FullScreen() && m_session->VideoModeAllowed(GetVideoSize(w, h)))
    m_modes->EnterFullScreen(m_session->SourceKind() == TSourceKind::File);
  else if (!enter && m_modes->FullScreen())
    m_modes->ReturnToWindow();
  actViewFullScreen->setChecked(m_modes->FullScreen());
}

void TFrmMain::VideoWindowClick() {
  m_modes->VideoClicked();
}

void TFrmMain::actViewMinFormExecute() {
  // Qt has toggled the mark; the rule decides whether that stands.
  const bool on = actViewMinForm->isChecked();
  if (!m_session->MinFormAllowed(!on)) {
    actViewMinForm->setChecked(!on);
    return;
  }
  m_modes->SetMinimalLayout(m_session->MinFormLayout(on, SkinActive()));
  m_session->SetShowMin(on);
}

void TFrmMain::actPlayDesktopExecute() {
  int w = 0, h = 0;
  if (m_modes->DesktopPlay())
    m_modes->EndDesktopPlay();
  else if (m_session->VideoModeAllowed(GetVideoSize(w, h)))
    m_modes->StartDesktopPlay();
}

// ---------------------------------------------------------------- the desktop

void TFrmMain::StartMpris(const QString &instance) {
  TMprisHooks hooks;
  hooks.Open = [this](const QString &name) {
    if (IsWebAddress(name) || plat::IsRegularFile(name))
      m_session->OpenFromOutside(name);
  };
  hooks.Raise = [this] {
    showNormal();
    raise();
    activateWindow();
  };
  hooks.Quit = [this] { close(); };
  hooks.Volume = [this] { return m_session->Volume(); };
  hooks.SetVolume = [this](int level) { m_session->SetVolume(level); };
  QString id = TFileAssociations::DesktopId;
  id.chop(int(qstrlen(".desktop")));
  m_mpris = new TMprisService(Control(), PlayList(), std::move(hooks), id, instance, this);
  connect(m_session, &TPlayerSession::VolumeChanged, m_mpris, &TMprisService::VolumeChanged);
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

bool TFrmMain::IsFullScreen() const {
  return m_modes->FullScreen();
}

bool TFrmMain::IsDesktopPlay() const {
  return m_modes->DesktopPlay();
}

QWidget *TFrmMain::FullScreenWindow() const {
  return m_modes->FullScreenWindow();
}
