#include "TPlaybackController.h"

#include "PlatFs.h"
#include "PlayerSettings.h"
#include "TPlayList.h"
#include "TResumeStore.h"
#include "UHttp.h"

#include <utility>

namespace {

const QString kZeroTime = QStringLiteral("00:00:00");

} // namespace

QString StatusOpening() {
  return QStringLiteral("正在打开");
}

QString StatusBuffering(int percent) {
  return QStringLiteral("正在缓冲 %1%").arg(percent);
}

QString StatusPlaybackError(const QString &reason) {
  return QStringLiteral("播放出错：") + reason;
}

QString StatusSeeking() {
  return QStringLiteral("正在定位…");
}

QString StatusResumed(TMediaTime at) {
  return QStringLiteral("从上次的位置 %1 继续播放").arg(DurationText(at));
}

TPlaybackController::TPlaybackController(TPlaybackGraph &graph, TPlayList &list,
                                         const PlayerSettings &settings, QTimer &playTimer,
                                         QObject *parent)
    : QObject(parent), m_graph(graph), m_list(list), m_settings(settings), m_playTimer(playTimer),
      m_random([](int low, int high) { return RandomBetween(low, high); }) {}

TPlaybackController::~TPlaybackController() = default;

int TPlaybackController::GraphState() {
  return m_graph.State();
}

void TPlaybackController::SetStatus(const QString &text) {
  m_status = text;
  emit StatusChanged(text);
}

void TPlaybackController::SetRoutineStatus(const QString &text) {
  // While a playback error's text is held, the steps that follow it
  // (stop, opening, playing) leave it in place.
  if (m_errorTicks == 0)
    SetStatus(text);
}

void TPlaybackController::SetActions(const TPlayActions &enabled) {
  m_actions = enabled;
  emit ActionsChanged(enabled);
}

void TPlaybackController::SetTrackRange(TMediaTime duration) {
  // A range change may move the thumb; that move must not seek.
  const bool seeking = m_seeking;
  m_seeking = false;
  m_trackMaximum = DurationSeconds(duration);
  if (m_trackPosition > m_trackMaximum)
    m_trackPosition = m_trackMaximum;
  emit TrackRangeChanged(m_trackMaximum, TrackTickStep(m_trackMaximum));
  m_seeking = seeking;
}

void TPlaybackController::SetTrackPosition(int position) {
  m_trackPosition = position;
  emit TrackPositionChanged(position);
}

// ---------------------------------------------------------------- play, pause, stop

void TPlaybackController::Play() {
  // Only the open that follows a file becoming current continues; a play
  // after a stop opens the file from its start.
  const bool resume = std::exchange(m_resumeNext, false);
  if (!m_inErrorStep) {
    m_failedInARow = 0;
    m_errorTicks = 0;
  }
  emit TopWindowModeRequested(tmNever);
  if (!IsUrl(m_currentFile) && (m_currentFile.isEmpty() || !plat::IsRegularFile(m_currentFile))) {
    SetStatus(StatusNoFile());
    return;
  }
  emit TitleChanged(PlayTitle(m_currentFile));
  emit FileNameChanged(ShownName(m_currentFile));
  m_sourceKind = TSourceKind::File;
  m_recording = false;
  emit LiveSourceStopRequested(false);
  if (!m_opening && GraphState() == gsPaused) {
    // Nothing is rolled back when the graph refuses to run on.
    if (!m_graph.Play()) {
      SetStatus(StatusPlayError());
      return;
    }
    SetActions({false, true, m_actions.Stop});
    m_playTimer.start();
    FinishPlay();
    return;
  }
  if (GraphState() == gsPlaying) {
    // Play while playing starts this medium anew, not from where it was.
    if (m_openFile == m_currentFile) {
      m_resumable = false;
      if (m_resume)
        m_resume->Forget(m_currentFile);
    }
    Stop();
  }
  m_graph.ClearGraph();
  m_graph.SetActive(true);
  emit MediumClosed();
  m_seeking = false;
  m_buffering = false;
  // Until the graph answers only stop is offered: it cancels the open.
  m_opening = true;
  SetActions({false, false, true});
  SetRoutineStatus(StatusOpening());
  m_openFile = m_currentFile;
  m_resumable = false;
  m_resumeOpen = resume;
  m_graph.Open(m_currentFile); // GraphOpened goes on
}

void TPlaybackController::GraphOpened(bool ok) {
  if (!m_opening)
    return; // cancelled meanwhile
  m_opening = false;
  // Sought while still paused after the open: no frame of the start shows.
  const TMediaTime resumeAt = ok ? ResumePoint() : 0;
  if (resumeAt > 0)
    m_graph.SetPositions(resumeAt, m_graph.StopPosition());
  if (!ok || !m_graph.Play()) {
    // Nothing plays: play is offered again, the medium is not retried.
    m_playTimer.stop();
    m_errorTicks = 0;
    SetActions(ActionsForState(gsStopped));
    // Full screen kept across a step has no picture to show now.
    if (m_fullScreen)
      emit FullScreenRequested(false);
    SetStatus(StatusPlayError());
    return;
  }
  m_resumable = true;
  m_duration = m_graph.Duration();
  emit TotalTimeChanged(DurationText(m_duration));
  m_seeking = false;
  SetTrackRange(m_duration);
  SetTrackPosition(DurationSeconds(resumeAt));
  emit TrackShown();
  m_playTimer.start();
  NoteEntryDuration();
  FinishPlay();
  if (resumeAt > 0) {
    emit CurrentTimeChanged(DurationText(resumeAt));
    SetStatus(StatusResumed(resumeAt));
    m_noteTicks = 3;
  }
}

void TPlaybackController::FinishPlay() {
  emit VolumeRequested();
  if (!m_buffering)
    SetRoutineStatus(StatusPlaying());
  SetActions(ActionsForState(gsPlaying));
  emit RepaintRequested();
  emit TopWindowModeRequested(m_settings.TopWindowMode);
  if (m_settings.FullScreenWhenOpenFile)
    emit FullScreenRequested(true);
  if (m_settings.ShowMin)
    emit MinFormRequested();
}

void TPlaybackController::NoteEntryDuration() {
  const int current = m_list.Current();
  if (current >= 0 && current < m_list.Count() && m_list.At(current).Path == m_currentFile &&
      m_duration > 0)
    m_list.SetDuration(current, DurationText(m_duration));
}

void TPlaybackController::Pause() {
  if (m_opening)
    return; // nothing to pause yet
  m_errorTicks = 0;
  m_playTimer.stop();
  m_graph.Pause();
  SetActions(ActionsForState(gsPaused));
  emit TopWindowModeRequested(m_settings.TopWindowMode);
  SetStatus(StatusPaused());
}

TMediaTime TPlaybackController::ResumePoint() {
  if (!m_resume || !m_settings.Resume || m_sourceKind != TSourceKind::File || !m_resumeOpen)
    return 0;
  const TMediaTime at = m_resume->PositionOf(m_openFile);
  const TMediaTime duration = m_graph.Duration();
  return at > 0 && (duration <= 0 || at < duration) ? at : 0;
}

void TPlaybackController::RememberPosition() {
  if (!m_resume || !m_settings.Resume || !m_resumable || m_opening ||
      m_sourceKind != TSourceKind::File)
    return;
  const int state = GraphState();
  if (state == gsPlaying || state == gsPaused)
    m_resume->Remember(m_openFile, m_graph.CurrentPosition(), m_duration);
}

void TPlaybackController::Stop() {
  RememberPosition();
  m_resumable = false;
  m_noteTicks = 0;
  emit CaptureRuleRequested();
  if (!m_completing && !m_stepping && m_fullScreen)
    emit FullScreenRequested(false);
  m_playTimer.stop();
  SetActions(ActionsForState(gsStopped));
  m_opening = false;
  m_buffering = false;
  // Clearing stops the pipeline; a rewind first would only decode a frame
  // that is thrown away with it.
  m_graph.ClearGraph();
  m_graph.SetActive(false);
  emit LiveSourceStopRequested(true);
  emit MediumClosed();
  emit RecordingWatchOff();
  emit TopWindowModeRequested(m_settings.TopWindowMode);
  if (m_recording) {
    m_recording = false;
    emit RecordingHandOff();
  }
  SetTrackPosition(0);
  emit TotalTimeChanged(kZeroTime);
  emit CurrentTimeChanged(kZeroTime);
  if (!m_inErrorStep)
    m_errorTicks = 0;
  SetRoutineStatus(StatusReady());
}

// ---------------------------------------------------------------- end of stream and errors

void TPlaybackController::GraphComplete() {
  // A capture device never ends; a late notice after a stop is stale.
  if (m_sourceKind != TSourceKind::File || !m_graph.Active() || m_opening)
    return;
  m_failedInARow = 0;
  m_completing = true;
  // Played to its end: it starts from the beginning next time.
  if (m_resume && m_resumable)
    m_resume->Forget(m_openFile);
  m_resumable = false;
  const bool wasFullScreen = m_fullScreen;
  if (!StepByMode())
    EndOfList();
  if (wasFullScreen && GraphState() == gsPlaying && !m_fullScreen)
    emit FullScreenRequested(true);
  m_completing = false;
}

void TPlaybackController::PlaybackError(const QString &reason) {
  // Errors of an open are its result (GraphOpened); a capture graph has its own.
  if (m_sourceKind != TSourceKind::File || !m_graph.Active() || m_opening)
    return;
  const QString text = StatusPlaybackError(reason);
  m_resumable = false; // where a broken medium failed is no place to go back to
  m_playTimer.stop();
  m_errorTicks = 0;
  SetStatus(text);
  m_errorTicks = 2;
  ++m_failedInARow;
  m_completing = true;
  m_inErrorStep = true;
  const bool wasFullScreen = m_fullScreen;
  // Bounded: a broken file is not replayed, and the repeating modes end
  // once every entry failed in a row.
  const bool roundFailed = m_failedInARow >= std::max(1, m_list.Count());
  bool stepped = false;
  if (m_playMode != pmRepeatOne &&
      !(roundFailed && (m_playMode == pmRandom || m_playMode == pmRepeatAll)))
    stepped = StepByMode();
  if (!stepped) {
    EndOfList();
    if (GraphState() != gsUninitialised)
      Stop();
    m_errorTicks = 0;
    SetStatus(text);
  } else if (wasFullScreen && GraphState() == gsPlaying && !m_fullScreen) {
    emit FullScreenRequested(true);
  }
  m_inErrorStep = false;
  m_completing = false;
}

bool TPlaybackController::StepByMode() {
  const int next = NextIndexByMode(m_playMode, m_list.Current(), m_list.Count(), m_random);
  if (next < 0)
    return false;
  emit EntrySelected(next);
  PlayEntry(next);
  return true;
}

void TPlaybackController::EndOfList() {
  if (m_fullScreen)
    emit FullScreenRequested(false);
  m_playTimer.stop();
  SetActions(ActionsForState(gsStopped));
  if (GraphState() == gsPlaying)
    Stop();
  emit RecordingWatchOff();
  SetStatus(StatusReady());
}

// ---------------------------------------------------------------- the playlist

void TPlaybackController::PlayEntry(int index) {
  if (index < 0 || index >= m_list.Count())
    return;
  if (index == m_list.Current()) {
    m_resumeNext = true; // chosen again: it continues where it was left
    Play();              // resumes a paused file, else opens it again
    return;
  }
  m_list.SetCurrent(index);
  SetCurrentFile(m_list.At(index).Path);
  Stop();
  Play();
}

void TPlaybackController::StepTo(int index) {
  const bool wasFullScreen = m_fullScreen;
  emit EntrySelected(index);
  // The stop before the next file keeps full screen, as at the end of a file.
  m_stepping = true;
  PlayEntry(index);
  m_stepping = false;
  if (wasFullScreen && GraphState() == gsPlaying && !m_fullScreen)
    emit FullScreenRequested(true);
}

void TPlaybackController::Previous(int selected) {
  if (m_list.Count() == 0)
    return;
  const int index = PrevIndex(m_list.Current(), selected, m_list.Count());
  if (index >= 0)
    StepTo(index);
}

void TPlaybackController::Next(int selected) {
  if (m_list.Count() == 0)
    return;
  const int index = NextIndex(m_list.Current(), selected, m_list.Count());
  if (index >= 0)
    StepTo(index);
}

void TPlaybackController::EntryRemoved(bool wasCurrent) {
  if (!wasCurrent)
    return;
  m_currentFile.clear();
  if (m_sourceKind == TSourceKind::File)
    Stop();
}

void TPlaybackController::ListCleared() {
  if (m_sourceKind == TSourceKind::File)
    Stop();
}

// ---------------------------------------------------------------- time and seeking

void TPlaybackController::Tick() {
  // A buffering or opening message stays until it is over; a playback
  // error's text for two ticks of what plays after it; a seek that takes
  // long says so until it is done.
  const bool holdError = m_errorTicks > 0 && (m_opening || --m_errorTicks > 0);
  if (holdError) {
    // the error's text stays
  } else if (m_noteTicks > 0)
    --m_noteTicks; // the resume note stays a moment
  else if (!m_buffering && !m_opening && m_graph.Active() && m_graph.Seeking())
    SetStatus(StatusSeeking());
  else if (!m_buffering && !m_opening)
    if (const auto status = StatusForState(GraphState()))
      SetStatus(*status);
  ShowPosition();
}

void TPlaybackController::ShowPosition() {
  if (!m_graph.Active())
    return;
  const TMediaTime pos = m_graph.CurrentPosition();
  emit CurrentTimeChanged(DurationText(pos));
  // The thumb stays under the pointer while the user holds it.
  if (m_sourceKind == TSourceKind::File && !m_seeking)
    SetTrackPosition(DurationSeconds(pos));
}

void TPlaybackController::GraphDurationChanged(TMediaTime duration) {
  // Some media (MP3) report their length only after they started.
  if (duration <= 0 || duration == m_duration || !m_graph.Active() || m_opening)
    return;
  m_duration = duration;
  emit TotalTimeChanged(DurationText(duration));
  SetTrackRange(duration);
  NoteEntryDuration();
}

void TPlaybackController::GraphBuffering(int percent) {
  if (m_opening || !m_graph.Active())
    return;
  if (percent < 100) {
    m_buffering = true;
    SetStatus(StatusBuffering(percent));
  } else if (m_buffering) {
    m_buffering = false;
    if (const auto status = StatusForState(GraphState()))
      SetStatus(*status);
  }
}

void TPlaybackController::TrackPress() {
  if (m_graph.Active())
    m_seeking = true;
}

void TPlaybackController::TrackChange(int position) {
  if (position == m_trackPosition)
    return; // our own move, or one already sought
  m_trackPosition = position;
  if (m_seeking)
    Seek(position);
}

void TPlaybackController::Seek(int position) {
  if (!m_graph.Active())
    return;
  const int noted = GraphState();
  m_playTimer.stop();
  const auto target = SeekTarget(position, m_trackMaximum, m_duration);
  if (!target)
    return; // a zero-length medium cannot be sought
  m_graph.Pause();
  const TMediaTime stop = m_graph.StopPosition();
  m_graph.SetPositions(*target, stop);
  emit CurrentTimeChanged(DurationText(*target));
  if (noted == gsPaused)
    m_graph.Pause();
  else
    m_graph.Play();
}

void TPlaybackController::SeekTo(TMediaTime target) {
  const int state = GraphState();
  if (!m_graph.Active() || m_opening || m_sourceKind != TSourceKind::File ||
      (state != gsPlaying && state != gsPaused))
    return;
  target = std::max<TMediaTime>(0, m_duration > 0 ? std::min(target, m_duration) : target);
  if (!m_graph.SetPositions(target, m_graph.StopPosition()))
    return;
  emit CurrentTimeChanged(DurationText(target));
  SetTrackPosition(DurationSeconds(target));
}

void TPlaybackController::TrackRelease(int x, int width) {
  const int state = GraphState();
  if (state == gsUninitialised || state == gsStopped)
    return;
  if (const auto position = ClickPosition(x, width, m_trackMaximum)) {
    if (*position != m_trackPosition) {
      SetTrackPosition(*position);
      if (m_seeking)
        Seek(*position);
    }
  }
  m_seeking = false;
  m_playTimer.start();
}

void TPlaybackController::TrackHover(int x, int width) {
  // Stop is offered exactly while the graph plays or is paused; asking the
  // graph on every move is not needed.
  if (!m_actions.Stop || m_opening)
    return;
  const auto t = HoverTime(x, width, m_duration);
  if (!t)
    return;
  const QString text = DurationText(*t);
  emit TrackHintChanged(text);
  emit CurrentTimeChanged(text);
}
