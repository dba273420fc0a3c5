// The player's playback controller: it owns the playback state (current
// file, source kind, duration, seeking and completing flags, play mode) and
// runs the sequences of play, pause, stop, end of stream, playback errors,
// seeking by the position bar and the steps through the playlist. It drives a
// media graph and tells its owner (the player's session) what to show
// through its signals; the user's requests come from there.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "PlayModes.h"
#include "PlaybackRules.h"
#include "TPlaybackGraph.h"

class TPlayList;
class TResumeStore;
struct PlayerSettings;

// Status texts of the controller beyond the playback rules'.
QString StatusOpening();                            // "正在打开"
QString StatusBuffering(int percent);               // "正在缓冲 NN%"
QString StatusPlaybackError(const QString &reason); // "播放出错：" + reason
QString StatusResumed(TMediaTime at);               // "从上次的位置 HH:MM:SS 继续播放"
QString StatusSeeking();                            // "正在定位…"

class TPlaybackController final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TPlaybackController)

public:
  // The graph, the list, the settings and the play timer belong to the
  // owner and outlive the controller. The owner routes the graph's
  // notifications to GraphOpened, GraphComplete, PlaybackError,
  // GraphDurationChanged and GraphBuffering, and the timer's ticks to Tick.
  TPlaybackController(TPlaybackGraph &graph, TPlayList &list, const PlayerSettings &settings,
                      QTimer &playTimer, QObject *parent = nullptr);
  ~TPlaybackController() override;

  // Playback state.
  QString CurrentFile() const { return m_currentFile; }
  // A file becomes current (a list entry, the command line, a second copy,
  // a dialog, the session bus): its next open continues where it was left.
  void SetCurrentFile(const QString &file) {
    m_currentFile = file;
    m_resumeNext = true;
  }
  TSourceKind SourceKind() const { return m_sourceKind; }
  void SetSourceKind(TSourceKind kind) { m_sourceKind = kind; }
  TMediaTime Duration() const { return m_duration; }
  bool Recording() const { return m_recording; }
  void SetRecording(bool recording) { m_recording = recording; }
  bool Seeking() const { return m_seeking; }
  bool Completing() const { return m_completing; }
  int PlayMode() const { return m_playMode; }
  void SetPlayMode(int mode) { m_playMode = mode; }
  // Whether an open is under way ("正在打开").
  bool Opening() const { return m_opening; }
  // The full-screen command's check mark, as the window keeps it.
  bool FullScreen() const { return m_fullScreen; }
  void SetFullScreen(bool on) { m_fullScreen = on; }
  // The graph's state; failures read as uninitialised.
  int GraphState();
  // What the view shows now.
  QString Status() const { return m_status; }
  TPlayActions Actions() const { return m_actions; }
  int TrackMaximum() const { return m_trackMaximum; }
  int TrackPosition() const { return m_trackPosition; }
  // The play timer (disabled at start), started and stopped here.
  QTimer &PlayTimer() { return m_playTimer; }
  // The draw of the random play mode (RandomBetween unless a test sets one).
  void SetRandom(TRandomFn random) { m_random = std::move(random); }
  TPlaybackGraph &Graph() { return m_graph; }
  // Where unfinished files were left (null: none); the owner keeps it. Used
  // while the setting Resume is on.
  void SetResumeStore(TResumeStore *store) { m_resume = store; }

  // Requests.
  void Play(); // open CurrentFile and play it, or resume a paused graph
  void Pause();
  void Stop(); // stop and release the graph; cancels a pending open
  // The graph's notifications: the result of an open, the end of the
  // stream, an error while playing, a length known late, buffering.
  void GraphOpened(bool ok);
  void GraphComplete();
  void PlaybackError(const QString &reason);
  void GraphDurationChanged(TMediaTime duration);
  void GraphBuffering(int percent);
  // The play-entry action on the given row (-1: nothing selected).
  void PlayEntry(int index);
  // Previous and next in list order; selected is the view's selection.
  void Previous(int selected);
  void Next(int selected);
  // The playlist entry at index was removed (true: it was the current one),
  // or the whole list was cleared.
  void EntryRemoved(bool wasCurrent);
  void ListCleared();
  // The play timer's tick.
  void Tick();
  // The time label and the bar show the graph's position now (after a
  // frame step, between ticks).
  void ShowPosition();
  // The position bar: press, position changed, release at x on a bar of
  // width pixels, pointer moved to x.
  void TrackPress();
  void TrackChange(int position);
  void TrackRelease(int x, int width);
  void TrackHover(int x, int width);
  // Jumps to target (clamped to the medium) while a file plays or is paused,
  // for requests from outside the window; the time label and bar follow.
  void SeekTo(TMediaTime target);

signals:
  void TitleChanged(const QString &title);
  void FileNameChanged(const QString &name);
  void StatusChanged(const QString &text);
  void CurrentTimeChanged(const QString &text);
  void TotalTimeChanged(const QString &text);
  void TrackRangeChanged(int maximum, int tickStep);
  void TrackPositionChanged(int position);
  void TrackShown();
  void TrackHintChanged(const QString &text);
  void ActionsChanged(const TPlayActions &enabled);
  // The entry the controller plays next: the view selects its row.
  void EntrySelected(int index);
  // ApplyTopWindowMode with this mode.
  void TopWindowModeRequested(int mode);
  // Enter (true) or leave full screen; the window sets the mark and runs it.
  void FullScreenRequested(bool on);
  // Enter the minimal interface (the remembered ShowMin).
  void MinFormRequested();
  // The sound level follows the volume bar again.
  void VolumeRequested();
  void RepaintRequested();
  // The medium went away: the video area shows nothing.
  void MediumClosed();
  // Capture and recording hooks of the stop sequence: the availability rule
  // of the capture actions, the recorder's free-space watch off, and the
  // hand-off of a finished recording to the compressor.
  void CaptureRuleRequested();
  // The live source goes down with the graph; keepRecording false when a
  // file is to play, so a running recording ends without its hand-off.
  void LiveSourceStopRequested(bool keepRecording);
  void RecordingWatchOff();
  void RecordingHandOff();

private:
  void SetStatus(const QString &text);
  // A status of the play, stop and open steps (kept off while an error shows).
  void SetRoutineStatus(const QString &text);
  void SetActions(const TPlayActions &enabled);
  void SetTrackRange(TMediaTime duration);
  void SetTrackPosition(int position);
  // Steps 5 to 11 of play: the sound level, texts, actions and window modes.
  void FinishPlay();
  // The list entry of the playing file shows its length.
  void NoteEntryDuration();
  // Plays the entry the play mode chooses after the current one ended (or
  // failed); false when the list has ended.
  bool StepByMode();
  void EndOfList();
  // Previous/next: plays index and keeps full screen.
  void StepTo(int index);
  void Seek(int position);
  // The open medium's position goes to the resume store (when it may).
  void RememberPosition();
  // Where the medium just opened continues, or 0.
  TMediaTime ResumePoint();

  TPlaybackGraph &m_graph;
  TPlayList &m_list;
  const PlayerSettings &m_settings;
  QTimer &m_playTimer;

  QString m_currentFile;
  TSourceKind m_sourceKind = TSourceKind::File;
  TMediaTime m_duration = 0;
  bool m_recording = false;
  bool m_seeking = false;
  bool m_completing = false;
  bool m_stepping = false; // previous / next: the stop inside keeps full screen
  bool m_opening = false;
  bool m_buffering = false;
  bool m_fullScreen = false;
  int m_playMode = pmSequential;
  // Entries that failed one after another; a whole round of them stops the
  // repeating modes.
  int m_failedInARow = 0;
  bool m_inErrorStep = false;
  // A playback error's text stays in the info bar while the play mode goes
  // on to the next entry (its stop and open would replace it at once), until
  // the second tick of the next medium's play.
  int m_errorTicks = 0;
  TRandomFn m_random;
  QString m_status;
  TPlayActions m_actions = StartActions();
  int m_trackMaximum = 0;
  int m_trackPosition = 0;
  TResumeStore *m_resume = nullptr;
  QString m_openFile;       // the medium the graph holds or opens
  bool m_resumable = false; // its position may be remembered
  // The next open continues at the remembered position (set when a file
  // becomes current; play after a stop starts from the beginning).
  bool m_resumeNext = false;
  bool m_resumeOpen = false; // the open under way may continue
  int m_noteTicks = 0;       // ticks the resume note stays before the state's text
};
