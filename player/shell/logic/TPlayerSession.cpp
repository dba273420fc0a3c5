#include "TPlayerSession.h"

#include <QElapsedTimer>
#include <algorithm>

#include "MediaTypes.h"
#include "PlatFs.h"
#include "PlayListFile.h"
#include "StartTiming.h"
#include "TFileAssociations.h"
#include "TMapFile.h"
#include "TMimeStore.h"
#include "TMprisService.h"
#include "TResumeStore.h"
#include "TVolume.h"
#include "UFile.h"
#include "UPublic.h"

TPlayerSession::TPlayerSession(TPlaybackGraph &graph, const TSessionOptions &options,
                               TLiveGraph *live, QObject *parent)
    : QObject(parent), m_appFolder(options.AppFolder),
      m_iniFile(options.AppFolder + QStringLiteral("System.ini")), m_instance(options.InstanceName),
      m_mapFile(std::make_unique<TMapFile>(options.InstanceName)), m_graph(graph) {
  if (QString error; !m_mapFile->Open(&error))
    m_block = TFailure{error};
  const TSessionTimes &t = options.Times;
  m_graph.SetTimeouts(t.Graph);
  m_playTimer.setObjectName(QStringLiteral("tmrPlayTime"));
  m_playTimer.setInterval(t.PlayIntervalMs);
  m_resume = std::make_unique<TResumeStore>(m_appFolder + QStringLiteral("Resume.dat"));
  m_control = std::make_unique<TPlaybackController>(m_graph, m_playList, m_settings, m_playTimer);
  m_control->SetResumeStore(m_resume.get());
  m_capture = std::make_unique<TCaptureController>(m_settings, live);
  m_capture->SetProgramFolder(m_appFolder);
  m_capture->SetIntervals(t.PlayIntervalMs, t.WatchIntervalMs, t.GuardIntervalMs);
  m_capture->Graph().SetTimeouts(t.CaptureFinishMs, t.CaptureNoPictureMs);
  // The level is the player's own streams' (the graph names them so).
  m_volume = std::make_unique<TVolume>(TPlaybackGraph::kStreamName);
  ConnectPlayback();
  // After the controller: a new medium's open reaches the controller first.
  m_extras = std::make_unique<TPlaybackExtras>(m_graph, *m_control, t.LoopIntervalMs);
  ConnectCapture();
  connect(&m_listLoader, &TPlayListLoader::Finished, this, &TPlayerSession::ListLoaded);
  connect(m_mapFile.get(), &TMapFile::WakeUp, this,
          [this] { OpenFromOutside(TakeHandedOffFiles()); });
  connect(m_mapFile.get(), &TMapFile::ActivateRequested, this, &TPlayerSession::RaiseRequested);
}

TPlayerSession::~TPlayerSession() {
  // The bus service asks the controller; the controllers refer to the list,
  // the settings and the timer.
  delete m_mpris;
  m_extras.reset();
  m_capture.reset();
  m_control.reset();
}

// ---------------------------------------------------------------- routing

void TPlayerSession::ConnectPlayback() {
  TPlaybackController *c = m_control.get();
  // A medium just opened has its sound stream made and not yet running: it
  // takes the bar's level before the controller runs it.
  connect(&m_graph, &TPlaybackGraph::Opened, this, [this](bool ok) {
    if (ok)
      m_volume->Apply();
  });
  // The graph's notifications, each to the controller that handles it.
  connect(&m_graph, &TPlaybackGraph::Opened, c, &TPlaybackController::GraphOpened);
  connect(&m_graph, &TPlaybackGraph::GraphComplete, c, &TPlaybackController::GraphComplete);
  connect(&m_graph, &TPlaybackGraph::GraphError, c, &TPlaybackController::PlaybackError);
  connect(&m_graph, &TPlaybackGraph::DurationChanged, c,
          &TPlaybackController::GraphDurationChanged);
  connect(&m_graph, &TPlaybackGraph::BufferingChanged, c, &TPlaybackController::GraphBuffering);
  connect(&m_playTimer, &QTimer::timeout, c, &TPlaybackController::Tick);

  connect(c, &TPlaybackController::TitleChanged, this, &TPlayerSession::TitleChanged);
  connect(c, &TPlaybackController::FileNameChanged, this, [this](const QString &name) {
    m_fileName = name;
    emit FileNameChanged(name);
  });
  connect(c, &TPlaybackController::StatusChanged, this, &TPlayerSession::SetStatus);
  connect(c, &TPlaybackController::CurrentTimeChanged, this, [this](const QString &text) {
    m_currentTime = text;
    emit CurrentTimeChanged(text);
  });
  connect(c, &TPlaybackController::TotalTimeChanged, this, [this](const QString &text) {
    m_totalTime = text;
    emit TotalTimeChanged(text);
  });
  connect(c, &TPlaybackController::TrackRangeChanged, this, &TPlayerSession::TrackRangeChanged);
  connect(c, &TPlaybackController::TrackPositionChanged, this,
          &TPlayerSession::TrackPositionChanged);
  connect(c, &TPlaybackController::TrackShown, this, [this] { emit TrackVisibleChanged(true); });
  connect(c, &TPlaybackController::TrackHintChanged, this, &TPlayerSession::TrackHintChanged);
  connect(c, &TPlaybackController::ActionsChanged, this, [this](const TPlayActions &a) {
    m_playActions = a;
    emit PlayActionsChanged(a);
    emit PictureChanged();
  });
  connect(c, &TPlaybackController::EntrySelected, this, &TPlayerSession::EntrySelected);
  connect(c, &TPlaybackController::TopWindowModeRequested, this, &TPlayerSession::ApplyTopMode);
  connect(c, &TPlaybackController::FullScreenRequested, this, &TPlayerSession::FullScreenRequested);
  connect(c, &TPlaybackController::MinFormRequested, this, &TPlayerSession::MinFormRequested);
  // The sound level follows the bar again at each play start.
  connect(c, &TPlaybackController::VolumeRequested, this,
          [this] { (void)m_volume->SetLevel(m_level); });
  connect(c, &TPlaybackController::RepaintRequested, this, &TPlayerSession::RepaintRequested);
  connect(c, &TPlaybackController::MediumClosed, this, [this] {
    emit MediumClosed();
    emit PictureChanged();
  });
}

void TPlayerSession::ConnectCapture() {
  TCaptureController *k = m_capture.get();
  TPlaybackController *c = m_control.get();
  // The playback stop's capture steps, and the capture commands' stop of
  // playback: the controllers meet here, never in a window.
  connect(c, &TPlaybackController::CaptureRuleRequested, k, &TCaptureController::ApplyCaptureRule);
  connect(c, &TPlaybackController::LiveSourceStopRequested, k, &TCaptureController::StopGraph);
  connect(c, &TPlaybackController::RecordingWatchOff, k, &TCaptureController::WatchOff);
  connect(c, &TPlaybackController::RecordingHandOff, k, &TCaptureController::HandOffRecording);
  connect(k, &TCaptureController::PlayStopRequested, c, &TPlaybackController::Stop);
  connect(k, &TCaptureController::SourceKindChanged, c, &TPlaybackController::SetSourceKind);
  connect(k, &TCaptureController::RecordingChanged, c, &TPlaybackController::SetRecording);

  connect(k, &TCaptureController::CaptureActionsChanged, this, [this](const TCaptureActions &a) {
    emit CaptureActionsChanged(a);
    emit PictureChanged();
  });
  connect(k, &TCaptureController::PlayActionsChanged, this,
          [this](bool play, bool pause, bool stop) {
            m_playActions = {play, pause, stop};
            emit PlayActionsChanged(m_playActions);
          });
  connect(k, &TCaptureController::StatusChanged, this, &TPlayerSession::SetStatus);
  connect(k, &TCaptureController::TitleChanged, this, &TPlayerSession::TitleChanged);
  connect(k, &TCaptureController::TrackBarVisibleChanged, this,
          &TPlayerSession::TrackVisibleChanged);
  connect(k, &TCaptureController::TimesChanged, this,
          [this](const QString &current, const QString &total) {
            m_currentTime = current;
            m_totalTime = total;
            emit CurrentTimeChanged(current);
            emit TotalTimeChanged(total);
          });
  connect(k, &TCaptureController::RecordSizeChanged, this, [this](const QString &text) {
    m_recordSize = text;
    emit RecordSizeChanged(text);
  });
  connect(k, &TCaptureController::FullScreenOffRequested, this,
          [this] { emit FullScreenRequested(false); });
  connect(k, &TCaptureController::TopWindowModeRequested, this,
          [this] { ApplyTopMode(m_settings.TopWindowMode); });
  connect(k, &TCaptureController::FrameReady, this, &TPlayerSession::LiveFrame);
  connect(k, &TCaptureController::Idle, this, [this] {
    if (m_closeWhenIdle) {
      m_closeWhenIdle = false;
      emit CloseReady();
    }
  });
}

// ---------------------------------------------------------------- state and rules

int TPlayerSession::GraphState() {
  // Live video runs in the capture graph; while it shows, the player's
  // graph counts as playing (window modes, stay on top while playing).
  if (m_capture->LivePicture())
    return gsPlaying;
  return m_control->GraphState();
}

bool TPlayerSession::MediumShown() {
  if (SourceKind() != TSourceKind::File || !m_graph.Active())
    return false;
  const int state = GraphState();
  return state == gsPlaying || state == gsPaused;
}

void TPlayerSession::SetFullScreenMark(bool on) {
  m_control->SetFullScreen(on);
}

TKeyCommand TPlayerSession::Key(int key, Qt::KeyboardModifiers modifiers) const {
  TKeyState state;
  state.FullScreen = m_control->FullScreen();
  state.HasCurrentFile = !m_control->CurrentFile().isEmpty();
  state.PlayEnabled = m_playActions.Play;
  state.PauseEnabled = m_playActions.Pause;
  return KeyCommand(key, modifiers, state);
}

bool TPlayerSession::VideoModeAllowed(bool hasVideoSize) {
  return ::VideoModeAllowed(SourceKind(), CurrentFile(), GraphState(), hasVideoSize);
}

bool TPlayerSession::MinFormAllowed(bool checked) {
  return ::MinFormAllowed(m_starting, GraphState(), checked);
}

TMinFormLayout TPlayerSession::MinFormLayout(bool on, bool skinActive) const {
  TMinFormKeep keep;
  keep.MenuBar = m_settings.MenuBar;
  keep.ControlBar = m_settings.ConntrolBar;
  keep.TrackBar = m_settings.TrackBar;
  keep.StatusBar = m_settings.StatusBar;
  return ::MinFormLayout(on, keep, skinActive);
}

void TPlayerSession::SetStatus(const QString &text) {
  m_status = text;
  emit StatusChanged(text);
}

// ---------------------------------------------------------------- start and close

void TPlayerSession::HandOffCommandLine(const QStringList &arguments) {
  if (!m_mapFile->IsOpen())
    return;
  m_mapFile->RegisterSelf();
  // Every file given goes, in order: a web address whole (played as an
  // opened URL), an existing file as an absolute path (the copy that plays
  // it may run in another folder).
  QStringList names;
  for (const QString &param : arguments) {
    if (IsWebAddress(param))
      names << param;
    else if (!param.isEmpty() && plat::IsRegularFile(param))
      names << plat::AbsoluteName(param);
  }
  if (names.isEmpty())
    return;
  m_mapFile->HandOff(names);
  // Only the copy that plays it opens the first file early; a later copy
  // just hands its names on.
  if (m_mapFile->IsFirstInstance() && !IsWebAddress(names.first())) {
    // Before the settings are read: the decoder choice applies to this file too.
    m_graph.SetHardwareDecoding(LoadHardwareDecoding(m_iniFile));
    emit PreloadRequested(names.first());
  } else
    emit PreloadCancelRequested();
}

QStringList TPlayerSession::TakeHandedOffFiles() {
  QStringList names;
  for (const QString &name : m_mapFile->TakePaths())
    if (IsWebAddress(name) || plat::IsRegularFile(name))
      names << name;
  return names;
}

bool TPlayerSession::ActivateRunningCopy() {
  if (!m_mapFile->IsOpen() || m_mapFile->IsFirstInstance())
    return false;
  return m_mapFile->RequestActivate();
}

void TPlayerSession::StartMpris() {
  TMprisHooks hooks;
  hooks.Open = [this](const QString &name) {
    if (IsWebAddress(name) || plat::IsRegularFile(name))
      OpenFromOutside(name);
  };
  hooks.Raise = [this] { emit ShowNormalRequested(); };
  hooks.Quit = [this] { emit QuitRequested(); };
  hooks.Volume = [this] { return m_level; };
  hooks.SetVolume = [this](int level) { SetVolume(level); };
  hooks.SetPlayMode = [this](int mode) { SetPlayMode(mode); };
  // The playback rate.
  hooks.Rate = [this] { return m_extras->Rate(); };
  hooks.SetRate = [this](double rate) { m_extras->SetRate(rate); };
  hooks.MinimumRate = TPlaybackExtras::MinimumRate();
  hooks.MaximumRate = TPlaybackExtras::MaximumRate();
  QString id = TFileAssociations::DesktopId;
  id.chop(int(qstrlen(".desktop")));
  m_mpris = new TMprisService(*m_control, m_playList, std::move(hooks), id, m_instance, this);
  connect(this, &TPlayerSession::VolumeChanged, m_mpris, &TMprisService::VolumeChanged);
  connect(this, &TPlayerSession::PlayModeChanged, m_mpris, &TMprisService::PlayModeChanged);
  connect(m_extras.get(), &TPlaybackExtras::Changed, m_mpris, &TMprisService::RateChanged);
}

void TPlayerSession::OpenFromOutside(const QString &name) {
  OpenFromOutside(QStringList{name});
}

void TPlayerSession::OpenFromOutside(const QStringList &given) {
  // One address plays as an opened URL; files join the list in order.
  QStringList names = given;
  names.removeAll(QString());
  if (names.size() == 1 && IsWebAddress(names.first())) {
    const QString name = names.first();
    // As "打开URL" does: played, not added to the list.
    emit PreloadCancelRequested();
    OpenUrl(name);
    return;
  }
  // The list's rules apply to the whole list: after its load.
  WhenListReady([this, names] {
    if (!names.isEmpty()) {
      if (m_settings.ClearListWhenAddFile)
        m_playList.Clear();
      AddFiles(names, TPlayList::AddAndPlay);
    }
    // A start-up preload that was not played (the file went away) holds a
    // decoder: let it go.
    emit PreloadCancelRequested();
  });
}

void TPlayerSession::FirstShow() {
  // The bars show the player's level (its streams', else the one the sound
  // server remembers for it); nothing is written at start.
  m_level = m_volume->GetVolume();
  ShowVolume();
  m_settings = LoadPlayerSettings(m_iniFile, m_appFolder);
  // Saves that a kill cut short leave their temporary files beside the list,
  // the settings and the snapshots; a running copy's own are held and stay.
  plat::RemoveLeftoverTemps(m_appFolder);
  plat::RemoveLeftoverTemps(m_settings.CapDir);
  // And beside the desktop entry and the type choices the options write.
  const TMimeStore store;
  for (const QString &folder :
       {store.ConfigHome(), store.DataHome() + QStringLiteral("/applications"),
        store.DataHome() + QStringLiteral("/mime/packages")})
    plat::RemoveLeftoverTemps(folder);
  ApplyDecoderChoice();
  ApplyTopMode(m_settings.TopWindowMode);
  ApplyCaptureRule();
  emit TopModeChanged(m_settings.TopWindowMode);
  SetPlayMode(pmSequential); // never stored
  emit PlayListPanelRequested(false);
  // The list loads on the side once the window shows; the panel opens when
  // it is there (ListLoaded).
  if (m_settings.LoadListWhenStartApp) {
    m_loadingDefaultList = true;
    LoadPlayList(m_appFolder + QStringLiteral("DefaultPlayList.xml"));
  }
  SetStatus({});
  if (ListLoading())
    SetStatus(StatusLoadingList());
}

bool TPlayerSession::Close() {
  // A recording ends first and its file is completed before the window goes
  // (the graph bounds the wait); the close comes back once nothing is left.
  StopVideo();
  if (m_capture->Busy()) {
    m_closeWhenIdle = true;
    return false;
  }
  // A list still loading is partial: the load stops and the file stays.
  const bool listWhole = !ListLoading();
  m_listLoader.Cancel();
  Stop();
  if (listWhole) {
    if (m_settings.ClearListWhenExit)
      m_playList.Clear();
    SaveDefaultPlayList();
  }
  return true;
}

// ---------------------------------------------------------------- playback

void TPlayerSession::Play() {
  m_control->Play();
}

void TPlayerSession::Pause() {
  m_control->Pause();
}

void TPlayerSession::Stop() {
  m_control->Stop();
}

void TPlayerSession::OpenUrl(const QString &url) {
  m_control->SetCurrentFile(url);
  m_control->Play();
}

// ---------------------------------------------------------------- volume

void TPlayerSession::SetVolume(int level) {
  level = std::clamp(level, 0, 255);
  if (level == m_level)
    return; // the other bar following this one
  m_level = level;
  // Both channels scaled alike: the balance stays. Only the player's own
  // streams change (the wave-out level was each program's own), never the
  // output every program shares.
  (void)m_volume->SetLevel(level);
  ShowVolume();
}

void TPlayerSession::ShowVolume() {
  // Without a sound server the bar itself is the level.
  const QString text = VolumeText(m_volume->Available() ? m_volume->GetVolume() : m_level);
  emit VolumeChanged(m_level, text);
  SetStatus(text);
}

void TPlayerSession::WheelVolume(int delta) {
  SetVolume(::WheelVolume(m_level, delta));
}

// ---------------------------------------------------------------- the playlist

void TPlayerSession::AddFiles(const QStringList &files, TPlayList::AddHow how) {
  if (files.isEmpty())
    return;
  if (ListLoading()) {
    // Added after the loaded entries, as the list's order says.
    m_afterListLoad.push_back([this, files, how] { AddFiles(files, how); });
    return;
  }
  if (m_settings.OpenListWhenLoadFile)
    emit PlayListPanelRequested(true);
  const int start = m_playList.AddFiles(files, m_settings, MediaExtensions());
  if (how == TPlayList::AddAndPlay && start >= 0 && start < m_playList.Count())
    PlayIndex(start);
}

void TPlayerSession::OpenFiles(const QStringList &files) {
  if (files.isEmpty())
    return;
  WhenListReady([this, files] {
    if (m_settings.ClearListWhenAddFile)
      m_playList.Clear(); // playback goes on
    AddFiles(files, TPlayList::AddAndPlay);
  });
}

void TPlayerSession::PlayIndex(int index) {
  emit EntrySelected(index);
  PlayEntry(index);
}

void TPlayerSession::PlayEntry(int row) {
  if (ListLoading())
    return;
  m_control->PlayEntry(row);
}

void TPlayerSession::DeleteEntry(int row) {
  if (row < 0 || ListLoading())
    return;
  m_control->EntryRemoved(m_playList.Remove(row));
}

void TPlayerSession::ClearList() {
  if (ListLoading())
    return;
  m_playList.Clear();
  m_control->ListCleared();
}

void TPlayerSession::MoveEntry(int from, int target) {
  if ((from == 0 && target == 0) || ListLoading())
    return;
  emit EntrySelected(m_playList.Move(from, target));
}

void TPlayerSession::SetPlayMode(int mode) {
  // Random play needs no reseed: RandomBetween draws from the system-seeded
  // generator, so every run gets its own order.
  m_control->SetPlayMode(mode);
  emit PlayModeChanged(m_control->PlayMode());
}

void TPlayerSession::LoadPlayList(const QString &file) {
  if (!plat::PathExists(file)) {
    ListLoaded(TListRead::Missing);
    return;
  }
  if (!m_listLoader.Start(file, m_settings.LoadAvailList))
    return;
  emit ListLoadingChanged(true);
  SetStatus(StatusLoadingList());
}

void TPlayerSession::ListLoaded(TListRead result) {
  const bool atStart = m_loadingDefaultList;
  if (atStart) {
    m_loadingDefaultList = false;
    m_defaultListRead = result;
  }
  emit ListLoadingChanged(false);
  if (m_status == StatusLoadingList())
    SetStatus({});
  if (atStart && m_settings.OpenListWhenLoadFile && m_playList.Count() > 0)
    emit PlayListPanelRequested(true);
  if (atStart && TimingReported())
    ReportTiming("VIDORA_LIST_READY", m_playList.Count());
  // What waited for the list, in the order it came.
  auto waiting = std::move(m_afterListLoad);
  m_afterListLoad.clear();
  for (auto &work : waiting)
    work();
}

void TPlayerSession::WhenListReady(std::function<void()> work) {
  if (ListLoading())
    m_afterListLoad.push_back(std::move(work));
  else
    work();
}

bool TPlayerSession::SavePlayList(const QString &file) const {
  return ::SavePlayList(file, m_playList.Store());
}

void TPlayerSession::SaveDefaultPlayList() {
  const QString file = m_appFolder + QStringLiteral("DefaultPlayList.xml");
  if (m_defaultListRead == TListRead::Failed && plat::PathExists(file)) {
    // A list that could not be read is kept aside (the newest one) before
    // anything is written in its place.
    const QString bad = file + QStringLiteral(".bad");
    plat::RemoveFile(bad);
    RenameNoReplace(file, bad);
  }
  // A list never loaded is not replaced by an empty one.
  if (!m_defaultListRead && m_playList.Count() == 0)
    return;
  QElapsedTimer took;
  took.start();
  ::SavePlayList(file, m_playList.Store());
  if (TimingReported())
    ReportTiming("VIDORA_LIST_SAVED", took.nsecsElapsed() / 1000);
}

// ---------------------------------------------------------------- window modes

void TPlayerSession::ApplyTopMode(int mode) {
  if (const std::optional<bool> onTop = TopMost(mode, GraphState()))
    emit StayOnTopRequested(*onTop);
}

QString TPlayerSession::DialogFolder() const {
  return DialogStartFolder(CurrentFile(), m_settings.LastDir);
}

void TPlayerSession::DialogConfirmed(const QString &chosen) {
  const QString folder = FolderOf(chosen);
  if (folder.isEmpty() || folder == m_settings.LastDir)
    return;
  m_settings.LastDir = folder;
  // A program folder that takes no writes keeps the folder for this run.
  (void)WriteIniValue(m_iniFile, QStringLiteral("FilePlay"), QStringLiteral("LastDir"), folder);
}

void TPlayerSession::ChooseTopMode(int mode) {
  m_settings.TopWindowMode = mode;
  ApplyTopMode(mode);
  emit TopModeChanged(mode);
  // A read-only program folder keeps the mode for this run only.
  (void)WriteIniValue(m_iniFile, QStringLiteral("Form"), QStringLiteral("TopWindowMode"),
                      QString::number(mode));
}

void TPlayerSession::SetShowMin(bool on) {
  m_settings.ShowMin = on;
  (void)WriteIniValue(m_iniFile, QStringLiteral("MinForm"), QStringLiteral("ShowMin"),
                      on ? QStringLiteral("1") : QStringLiteral("0"));
}
