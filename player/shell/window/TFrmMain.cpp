#include "TFrmMain.h"
#include "ui_TFrmMain.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include "MediaTypes.h"
#include "PlatFs.h"
#include "PlatSignals.h"
#include "StartTiming.h"
#include "TAdTickerBar.h"
#include "TExtrasCommands.h"
#include "TFrmMinControlBar.h"
#include "TFrmOpenURL.h"
#include "TFrmOption.h"
#include "THelpCommands.h"
#include "TKeyPreview.h"
#include "TMediaGraph.h"
#include "TPlayListView.h"
#include "TSessionView.h"
#include "TSkinMenu.h"
#include "TStillFrame.h"
#include "TToolBarFit.h"
#include "TVideoMenu.h"
#include "TWindowModes.h"
#include "UPublic.h"
#include "UPublicUi.h"

namespace {

QString WithSlash(QString folder) {
  if (!folder.endsWith('/'))
    folder += '/';
  return folder;
}

} // namespace

TFrmMain::TFrmMain(const TStartOptions &options, QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TFrmMain>()) {
  setAcceptDrops(true);
  m_graph = options.Graph ? options.Graph : new TMediaGraph;
  m_graph->setParent(this);
  TSessionOptions so;
  so.AppFolder = WithSlash(options.AppFolder.isEmpty() ? ::AppFolder() : options.AppFolder);
  so.InstanceName = options.InstanceName;
  so.Times = options.Times;
  m_session = new TPlayerSession(*m_graph, so, nullptr, this);
  connect(m_session, &TPlayerSession::PreloadRequested, m_graph, &TMediaGraph::PreloadFile);
  connect(m_session, &TPlayerSession::PreloadCancelRequested, m_graph, &TMediaGraph::CancelPreload);
  // Before the widgets: a file this copy will play starts opening now and
  // prerolls while the window is built and shown. The wake-up it queues is
  // handled once the loop runs, when the handlers are connected.
  m_session->HandOffCommandLine(options.Arguments);

  BuildWindow();
  MakeModes();
  ConnectHandlers();
  ConnectSession();
  qApp->installEventFilter(
      new TKeyPreview(this, [this](int key, Qt::KeyboardModifiers modifiers, bool repeat) {
        return FormKeyDown(key, modifiers, repeat);
      }));
  m_adTicker = new TAdTickerBar(statusBar());
  m_adTicker->LoadAdTicker();
  // The skin is applied before the window is first shown: no repaint in
  // another look, no wait.
  m_skins = new TSkinMenu(*ui->mnuViewSkin, AppFolder() + QStringLiteral("Skins/"), this);
  m_help = new THelpCommands(*this, AppFolder(), [this] { return CurrentFile(); });
  m_frmOption = new TFrmOption(m_session->Settings(), IniFile(), AppFolder(), this,
                               TFrmOption::TDeviceListing::Later);
  // No devices until the dialog has listed them (on the side); the rule
  // runs again when they are.
  m_session->SetCaptureChoice(m_frmOption->CaptureChoice());
  connect(m_frmOption, &TFrmOption::CaptureChoiceChanged, this,
          [this] { m_session->SetCaptureChoice(m_frmOption->CaptureChoice()); });
  connect(m_frmOption, &TFrmOption::DevicesListed, this, &TFrmMain::ApplyCaptureAvailability);
  m_session->StartMpris();
  PopupMenuVideo = new TVideoMenu(*this, *m_graph, this);
  m_extras = new TExtrasCommands({.Window = this,
                                  .PlayMenu = ui->mnuPlay,
                                  .InfoBar = ui->pnlInfo,
                                  .PositionBar = ui->TrackBar,
                                  .VideoMenu = PopupMenuVideo},
                                 m_session->Extras());
  TWindowModes::OfferPlatformModes(ui->actPlayDesktop, ui->N27->menuAction(),
                                   ui->actViewFullScreen);
}

TFrmMain::~TFrmMain() {
  // The video window must stop drawing the graph before the graph goes.
  ui->VideoWindow->SetGraph(nullptr);
  // The modes' windows are top-level of their own; the video widget may sit
  // in one of them and goes back to its panel first.
  delete m_modes;
  // The session plays on the graph: it goes first.
  delete m_session;
}

// ---------------------------------------------------------------- set-up

void TFrmMain::BuildWindow() {
  ui->setupUi(this);
  // The action list's shortcuts work wherever the focus is in the window,
  // also while the menu bar is hidden.
  addActions(findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly));
  QStyle *st = style();
  const std::pair<QAction *, QStyle::StandardPixmap> icons[] = {
      {ui->actFileOpen, QStyle::SP_DialogOpenButton},
      {ui->actPlayPlay, QStyle::SP_MediaPlay},
      {ui->actPlayPause, QStyle::SP_MediaPause},
      {ui->actPlayStop, QStyle::SP_MediaStop},
      {ui->actPLPrev, QStyle::SP_MediaSkipBackward},
      {ui->actPLNext, QStyle::SP_MediaSkipForward},
      {ui->actPlayPL, QStyle::SP_FileDialogDetailedView},
      {ui->actVideoShow, QStyle::SP_ComputerIcon},
      {ui->actVideoStart, QStyle::SP_DialogYesButton},
      {ui->actPlayCapturePic, QStyle::SP_DesktopIcon},
      {ui->actViewFullScreen, QStyle::SP_TitleBarMaxButton},
      {ui->actFileSetup, QStyle::SP_FileDialogContentsView}};
  for (auto [a, icon] : icons)
    a->setIcon(ReadableIcon(st->standardIcon(icon)));
  ui->VideoWindow->SetAutoHideCursor(3000);
  ui->VideoWindow->SetGraph(m_graph);
  // White on black through the palette: a style sheet costs start-up time.
  QPalette infoColours = ui->pnlInfo->palette();
  infoColours.setColor(QPalette::Window, Qt::black);
  infoColours.setColor(QPalette::WindowText, Qt::white);
  ui->pnlInfo->setPalette(infoColours);
  ui->TrackBar->SetPageOnClick(false);
  // The volume bar ends the bottom toolbar.
  tbVolume = TTrackBar::NewVolumeBar(ui->tbControl);
  ui->tbControl->addWidget(tbVolume);
  // "上一个" and "下一个" show their pictures only, as the other buttons do
  // where the row is too narrow for every caption.
  new TToolBarFit(*ui->tbControl, {ui->actPLPrev, ui->actPLNext});
  ui->pnlMain->setStretchFactor(0, 1);
  ui->pnlMain->setStretchFactor(1, 0);
  ui->mnuView->insertSeparator(ui->actViewHideAD)->setVisible(false);
  ui->SizePanelPlayList->Bind(*m_session, *this, *ui->mnuPlayModes);
}

void TFrmMain::MakeModes() {
  m_modes = new TWindowModes({.Main = this,
                              .Video = ui->VideoWindow,
                              .VideoHome = ui->pnlVideoLayout,
                              .MenuBar = menuBar(),
                              .ControlBar = ui->tbControl,
                              .TrackBar = ui->TrackBar,
                              .StatusBar = statusBar(),
                              .StatusLabel = ui->lblInfoInfo,
                              .FileNameLabel = ui->lblInfoFileName},
                             this);
  for (QWidget *surface :
       {static_cast<QWidget *>(ui->tbControl), static_cast<QWidget *>(statusBar()),
        static_cast<QWidget *>(ui->VideoWindow)})
    m_modes->AddDragSurface(surface);
  // The bar is a child of the full-screen window, so it stays above it.
  FrmMinControlBar = new TFrmMinControlBar(*this, *m_session, m_modes->FullScreenWindow());
  m_modes->SetMiniBar(FrmMinControlBar);
}

void TFrmMain::ConnectHandlers() {
  // The action list's handlers (the playlist panel has its own).
  const std::pair<QAction *, void (TFrmMain::*)()> handlers[] = {
      {ui->actFileOpen, &TFrmMain::actFileOpenExecute},
      {ui->actFileOpenURL, &TFrmMain::actFileOpenURLExecute},
      {ui->actFileSetup, &TFrmMain::actFileSetupExecute},
      {ui->actFileExit, &TFrmMain::actFileExitExecute},
      {ui->actPlayPlay, &TFrmMain::actPlayPlayExecute},
      {ui->actPlayPause, &TFrmMain::actPlayPauseExecute},
      {ui->actPlayStop, &TFrmMain::actPlayStopExecute},
      {ui->actPlayDesktop, &TFrmMain::actPlayDesktopExecute},
      {ui->actPlayCapturePic, &TFrmMain::actPlayCapturePicExecute},
      {ui->actVideoShow, &TFrmMain::actVideoShowExecute},
      {ui->actVideoStart, &TFrmMain::actVideoStartExecute},
      {ui->actVideoStop, &TFrmMain::actVideoStopExecute},
      {ui->actViewFullScreen, &TFrmMain::actViewFullScreenExecute},
      {ui->actViewMinForm, &TFrmMain::actViewMinFormExecute}};
  for (auto [action, handler] : handlers)
    connect(action, &QAction::triggered, this, handler);
  for (QAction *a : ui->grpViewTop->actions())
    connect(a, &QAction::triggered, this, &TFrmMain::mnuViewTop1Click);
  connect(m_graph, &TMediaGraph::FrameReady, this, &TFrmMain::FilterGraphFrameReady);
  connect(ui->TrackBar, &TTrackBar::MouseDown, this, &TFrmMain::TrackBarMouseDown);
  connect(ui->TrackBar, &QSlider::valueChanged, this, &TFrmMain::TrackBarChange);
  connect(ui->TrackBar, &TTrackBar::MouseUp, this, &TFrmMain::TrackBarMouseUp);
  connect(ui->TrackBar, &TTrackBar::MouseMove, this, &TFrmMain::TrackBarMouseMove);
  connect(tbVolume, &QSlider::valueChanged, this, &TFrmMain::tbVolumeChange);
  connect(tbVolume, &TTrackBar::MouseDown, this, &TFrmMain::tbVolumeMouseDown);
  connect(tbVolume, &TTrackBar::MouseUp, this, &TFrmMain::tbVolumeMouseUp);
  TVideoWindow *video = ui->VideoWindow;
  // The live picture comes at the size it is shown at, as the file's does.
  TLiveGraph &live = m_session->Capture().Graph();
  connect(video, &TVideoWindow::ShownSizeChanged, &live, &TLiveGraph::SetShownSize);
  live.SetShownSize(video->ShownSize());
  connect(video, &TVideoWindow::WheelTurned, this, &TFrmMain::VideoWindowWheel);
  connect(video, &TVideoWindow::FilesDropped, this, &TFrmMain::FormDropFiles);
  connect(video, &TVideoWindow::MouseDoubleClicked, this, [this](Qt::MouseButton b, QPoint) {
    if (b == Qt::LeftButton)
      ui->actViewFullScreen->trigger();
  });
  connect(video, &TVideoWindow::MouseReleased, this, [this](Qt::MouseButton b, QPoint) {
    if (b == Qt::LeftButton)
      VideoWindowClick();
  });
  connect(video, &TVideoWindow::MousePressed, this, [this](Qt::MouseButton b, QPoint at) {
    if (b == Qt::RightButton) {
      PopupMenuVideoPopup();
      PopupMenuVideo->popup(at);
    }
  });
  connect(m_modes, &TWindowModes::DesktopPlayEndRequested, this, &TFrmMain::actPlayDesktopExecute);
}

void TFrmMain::ConnectSession() {
  m_view = new TSessionView(
      {.Window = this, .Ui = ui.get(), .Volume = tbVolume, .Modes = m_modes, .Graph = m_graph},
      *m_session);
  connect(m_view, &TSessionView::PictureChanged, this, &TFrmMain::UpdateSnapshotAction);
  connect(m_session, &TPlayerSession::MediumClosed, this, [this] { m_firstFrameReported = false; });
  connect(m_session, &TPlayerSession::RaiseRequested, this, &TFrmMain::MapFileActivateRequested);
}

// ---------------------------------------------------------------- for tests and the program

QAction *TFrmMain::Action(const QString &name) const {
  return findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
}

bool TFrmMain::ActivateRunningCopy() {
  return m_session->ActivateRunningCopy();
}

void TFrmMain::CloseOnTermination() {
  auto *watch = new plat::TTerminationWatch(this);
  connect(watch, &plat::TTerminationWatch::Requested, this, &QWidget::close);
}

void TFrmMain::AddFilesToList(const QStringList &files, TPlayList::AddHow how) {
  m_session->AddFiles(files, how);
}

void TFrmMain::AddFileToList(const QString &file, TPlayList::AddHow how) {
  m_session->AddFiles({file}, how);
}

bool TFrmMain::PlayListOpen() const {
  return ui->SizePanelPlayList->PlayListOpen();
}

bool TFrmMain::SkinActive() const {
  return m_skins && m_skins->SkinActive();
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

QImage TFrmMain::ShownPicture() const {
  // The frame as the window paints it: letter-boxed at the window's size.
  if (ui->VideoWindow->GrabFrame().isNull())
    return {};
  return ui->VideoWindow->grab().toImage();
}

// ---------------------------------------------------------------- start and close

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
    // The device plugins load once the first medium is open (or none is
    // coming), not beside its own.
    if (m_graph->Preloading())
      connect(m_graph, &TPlaybackGraph::Opened, m_frmOption, &TFrmOption::StartDeviceEnumeration,
              Qt::SingleShotConnection);
    else
      m_frmOption->StartDeviceEnumeration();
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
    ui->actViewMinForm->setChecked(false);
    ui->actViewMinForm->trigger();
  }
}

void TFrmMain::closeEvent(QCloseEvent *event) {
  if (m_firstShow) {
    // Never shown, so the list was never loaded: saving it would wipe the
    // default playlist.
    event->accept();
    emit Ended();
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
  // The mode windows and the mini bar go with it.
  m_modes->CloseWindows();
  event->accept();
  emit Ended();
}

void TFrmMain::actFileExitExecute() {
  close();
}

void TFrmMain::FilterGraphFrameReady() {
  // The first painted frame of a medium ("quit" also ends the run).
  if (m_firstFrameReported)
    return;
  m_firstFrameReported = true;
  static const QByteArray mode = qgetenv("VIDORA_FIRST_FRAME");
  if (mode.isEmpty())
    return;
  ui->VideoWindow->repaint();
  ReportTiming("VIDORA_FIRST_FRAME");
  if (mode == "quit")
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

// ---------------------------------------------------------------- playback, time, volume

void TFrmMain::actPlayPlayExecute() {
  m_session->Play();
}

void TFrmMain::actPlayPauseExecute() {
  m_session->Pause();
}

void TFrmMain::actPlayStopExecute() {
  m_session->Stop();
}

void TFrmMain::TrackBarMouseDown(int) {
  m_session->TrackPress();
}

void TFrmMain::TrackBarChange(int position) {
  m_session->TrackChange(position);
}

void TFrmMain::TrackBarMouseUp(int x) {
  m_session->TrackRelease(x, ui->TrackBar->width());
}

void TFrmMain::TrackBarMouseMove(int x) {
  m_session->TrackHover(x, ui->TrackBar->width());
}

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

// ---------------------------------------------------------------- files

void TFrmMain::actFileOpenExecute() {
  m_session->OpenFiles(TPlayListPanel::ChooseMediaFiles(this, *m_session));
}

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

void TFrmMain::actFileOpenURLExecute() {
  if (!FrmOpenURL)
    FrmOpenURL = new TFrmOpenURL(this);
  // Played as typed (trimmed), and not added to the list.
  if (FrmOpenURL->exec() == QDialog::Accepted)
    m_session->OpenUrl(FrmOpenURL->Url());
}

// ---------------------------------------------------------------- keys and menus

bool TFrmMain::FormKeyDown(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
  const TKeyCommand command = m_session->Key(key, modifiers);
  if (command == TKeyCommand::None)
    return !autoRepeat && m_extras->KeyDown(key, modifiers);
  // A held key repeats: it toggles and steps once.
  if (autoRepeat)
    return true;
  switch (command) {
  case TKeyCommand::None:
  case TKeyCommand::Swallow:
    break;
  case TKeyCommand::ToggleFullScreen:
    ui->actViewFullScreen->trigger();
    break;
  case TKeyCommand::LeaveFullScreen:
    // The mark stays set, so executing leaves.
    ui->actViewFullScreen->setChecked(true);
    ui->actViewFullScreen->trigger();
    break;
  case TKeyCommand::Pause:
    m_session->ApplyTopMode(tmNever);
    ui->actPlayPause->trigger();
    break;
  case TKeyCommand::Play:
    ui->actPlayPlay->trigger();
    break;
  case TKeyCommand::Prev:
    ui->actPLPrev->trigger();
    break;
  case TKeyCommand::Next:
    ui->actPLNext->trigger();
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
  PopupMenuVideo->Prepare(CurrentFile());
}

void TFrmMain::mnuViewTop1Click() {
  if (auto *item = qobject_cast<QAction *>(sender()))
    m_session->ChooseTopMode(item->property("Tag").toInt());
}

void TFrmMain::actFileSetupExecute() {
  m_frmOption->exec();
  m_session->ApplyDecoderChoice();
}

// ---------------------------------------------------------------- live video and snapshots

void TFrmMain::ApplyCaptureAvailability() {
  m_session->ApplyCaptureRule();
}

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
  ui->actPlayCapturePic->setEnabled(shown);
  ui->actPlayCapturePic->setVisible(shown);
}

void TFrmMain::actPlayCapturePicExecute() {
  if (!ui->actPlayCapturePic->isEnabled())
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

// ---------------------------------------------------------------- window modes

bool TFrmMain::GetVideoSize(int &width, int &height) {
  width = height = 0;
  if (m_session->LivePicture()) {
    const QSize live = ui->VideoWindow->GrabFrame().size();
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
  const bool enter = ui->actViewFullScreen->isChecked();
  int w = 0, h = 0;
  if (enter && !m_modes->FullScreen() && m_session->VideoModeAllowed(GetVideoSize(w, h)))
    m_modes->EnterFullScreen(m_session->SourceKind() == TSourceKind::File);
  else if (!enter && m_modes->FullScreen())
    m_modes->ReturnToWindow();
  ui->actViewFullScreen->setChecked(m_modes->FullScreen());
}

void TFrmMain::VideoWindowClick() {
  m_modes->VideoClicked();
}

void TFrmMain::actViewMinFormExecute() {
  // Qt has toggled the mark; the rule decides whether that stands.
  const bool on = ui->actViewMinForm->isChecked();
  if (!m_session->MinFormAllowed(!on)) {
    ui->actViewMinForm->setChecked(!on);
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
