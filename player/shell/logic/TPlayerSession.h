// The player's session beside its windows: what the main window and the
// mini bar show and ask for, without widgets. It owns the settings record,
// the playlist and its loading, the playback and capture controllers, the
// play timer, the volume level, the capture choice and the single-copy
// block; it routes the media graph's notifications to the controller that
// handles them and connects the two controllers, so no request goes through
// a window. The windows bind their widgets to its signals and call it from
// their handlers.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "PlaybackRules.h"
#include "PlayerSettings.h"
#include "TCaptureController.h"
#include "TPlayList.h"
#include "TPlayListLoader.h"
#include "TPlaybackController.h"
#include "TPlaybackExtras.h"
#include "TPlaybackGraph.h"
#include "TResult.h"
#include "WindowRules.h"

class TLiveGraph;
class TMapFile;
class TMprisService;
class TResumeStore;
class TVolume;

// Every bound and step of the session's time; tests set short ones.
struct TSessionTimes {
  TGraphTimeouts Graph;          // a file's open, a seek, a network source
  int CaptureFinishMs = 5000;    // a recording completes its file
  int CaptureNoPictureMs = 5000; // a device that delivers no picture
  int PlayIntervalMs = 1000;     // the play timer: time labels, position bar
  int WatchIntervalMs = 5000;    // the recording's free-space watch
  int GuardIntervalMs = 1000;    // the recording's free-space guard
  int LoopIntervalMs = 40;       // the A-B repeat's look at the position
};

struct TSessionOptions {
  QString AppFolder;    // ends in "/"
  QString InstanceName; // single-copy block name; empty: the default
  TSessionTimes Times;
};

class TPlayerSession final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TPlayerSession)

public:
  // graph plays the files (it outlives the session); live shows the capture
  // devices (null: the session makes the real one).
  TPlayerSession(TPlaybackGraph &graph, const TSessionOptions &options, TLiveGraph *live = nullptr,
                 QObject *parent = nullptr);
  ~TPlayerSession() override;

  // Whether the single-copy block could be had (the program cannot start
  // without it).
  TStatus Block() const { return m_block; }

  PlayerSettings &Settings() { return m_settings; }
  TPlayList &PlayList() { return m_playList; }
  TPlaybackController &Control() { return *m_control; }
  TCaptureController &Capture() { return *m_capture; }
  // Rate, A-B repeat, frame steps and sync offsets.
  TPlaybackExtras &Extras() { return *m_extras; }
  QTimer &PlayTimer() { return m_playTimer; } // tmrPlayTime
  QString AppFolder() const { return m_appFolder; }
  QString IniFile() const { return m_iniFile; }

  // ------------------------------------------------------------ state
  QString CurrentFile() const { return m_control->CurrentFile(); }
  void SetCurrentFile(const QString &file) { m_control->SetCurrentFile(file); }
  TSourceKind SourceKind() const { return m_control->SourceKind(); }
  int PlayMode() const { return m_control->PlayMode(); }
  // The graph's state; while live video shows it counts as playing.
  int GraphState();
  // A capture device's picture runs (preview or recording).
  bool LivePicture() const { return m_capture->LivePicture(); }
  // A file is open and playing or paused (it shows its picture if it has one).
  bool MediumShown();
  // True from creation until the first show is over.
  bool Starting() const { return m_starting; }
  void EndStart() { m_starting = false; }
  // The full-screen command's check mark, as the window keeps it.
  void SetFullScreenMark(bool on);
  bool ListLoading() const { return m_listLoader.Running(); }
  // What the views show now (the mini bar takes these when it appears).
  QString Status() const { return m_status; }
  QString FileName() const { return m_fileName; }
  QString CurrentTime() const { return m_currentTime; }
  QString TotalTime() const { return m_totalTime; }
  // While recording: the size written and the room left; empty otherwise.
  QString RecordSize() const { return m_recordSize; }
  int TrackMaximum() const { return m_control->TrackMaximum(); }
  int TrackPosition() const { return m_control->TrackPosition(); }
  TPlayActions PlayActions() const { return m_playActions; }

  // ------------------------------------------------------------ rules
  // What a key press does (the key map), with the states it reads.
  TKeyCommand Key(int key, Qt::KeyboardModifiers modifiers) const;
  // Full screen and desktop play may start (the window knows the picture size).
  bool VideoModeAllowed(bool hasVideoSize);
  // The minimal interface may be switched to checked.
  bool MinFormAllowed(bool checked);
  // The window's layout with the minimal interface on or off.
  TMinFormLayout MinFormLayout(bool on, bool skinActive) const;

  // ------------------------------------------------------------ start and close
  // Registers this copy in the single-copy block and hands every
  // command-line parameter on that is an existing file or a web address, in
  // order; the first file this copy plays itself starts opening early
  // (PreloadRequested).
  void HandOffCommandLine(const QStringList &arguments);
  // Whether another copy runs: it is asked to come to the front.
  bool ActivateRunningCopy();
  // Offers the player on the session bus (media keys, desktop widgets);
  // without a bus the player works on.
  void StartMpris();
  // The first show: the device's volume, the settings, the stay-on-top
  // mode, the capture commands, the play mode and the default playlist.
  void FirstShow();
  // The settings' choice of decoders goes to the graph (at the first show
  // and after the options dialog), for the media opened next.
  void ApplyDecoderChoice() { m_graph.SetHardwareDecoding(m_settings.HardwareDecoding); }
  // The close steps. A recording ends first; false while its file is still
  // being completed (CloseReady follows). Then a loading list stops (it is
  // not saved, being partial), playback stops and the default list is saved.
  bool Close();

  // ------------------------------------------------------------ playback
  void Play();
  void Pause();
  void Stop();
  // "打开URL": played as typed, not added to the list.
  void OpenUrl(const QString &url);
  // A file or web address from outside (a second copy, the session bus):
  // addresses play as opened URLs, files join the list by its rules.
  void OpenFromOutside(const QString &name);
  // Names from outside together (a second copy's command line): a single
  // address plays as an opened URL; files join the list in order, the first
  // of them plays.
  void OpenFromOutside(const QStringList &names);
  // The position bar: press, position changed, release at x on a bar of
  // width pixels, pointer moved to x.
  void TrackPress() { m_control->TrackPress(); }
  void TrackChange(int position) { m_control->TrackChange(position); }
  void TrackRelease(int x, int width) { m_control->TrackRelease(x, width); }
  void TrackHover(int x, int width) { m_control->TrackHover(x, width); }

  // ------------------------------------------------------------ volume
  int Volume() const { return m_level; }
  // Sets the player's own streams to level (0..255) keeping their balance
  // (kept for the next stream while none plays) and shows
  // "音量：N%"; the bars follow (VolumeChanged).
  void SetVolume(int level);
  // One wheel message over a window.
  void WheelVolume(int delta);
  // While the user holds a volume bar the status shows the volume; the
  // status shown before returns when the bar is let go.
  void HoldStatus() { m_savedStatus = m_status; }
  void RestoreStatus() { SetStatus(m_savedStatus); }
  void ShowStatus(const QString &text) { SetStatus(text); }

  // ------------------------------------------------------------ the playlist
  // Adds files as the list's rules say; with AddAndPlay one of them plays.
  // While the list loads they are added after it.
  void AddFiles(const QStringList &files, TPlayList::AddHow how);
  // Files the user opened or dropped: the list is cleared first when the
  // settings say so, then they are added and one plays.
  void OpenFiles(const QStringList &files);
  void PlayEntry(int row); // the play-entry action on a row (-1: none)
  void DeleteEntry(int row);
  void ClearList();
  void MoveEntry(int from, int target);
  void Previous(int selected) { m_control->Previous(selected); }
  void Next(int selected) { m_control->Next(selected); }
  void SetPlayMode(int mode);
  // The open and list dialogs start in the folder of the current file, else
  // in the last folder one was confirmed in (FilePlay LastDir).
  QString DialogFolder() const;
  void DialogConfirmed(const QString &chosen);
  // Appends a playlist file's entries on the side.
  void LoadPlayList(const QString &file);
  bool SavePlayList(const QString &file) const;

  // ------------------------------------------------------------ window modes
  // ApplyTopWindowMode: the window is kept above the others or not.
  void ApplyTopMode(int mode);
  // The stay-on-top menu: the mode is kept and stored.
  void ChooseTopMode(int mode);
  // The minimal interface was switched: remembered and stored.
  void SetShowMin(bool on);

  // ------------------------------------------------------------ capture
  void SetCaptureChoice(const TCaptureChoice &choice) { m_capture->SetChoice(choice); }
  void ApplyCaptureRule() { m_capture->ApplyCaptureRule(); }
  void ShowVideo() { m_capture->actVideoShowExecute(); }
  void StartRecording() { m_capture->actVideoStartExecute(); }
  void StopVideo() { m_capture->actVideoStopExecute(); }

signals:
  void TitleChanged(const QString &title);
  void FileNameChanged(const QString &name);
  void StatusChanged(const QString &text);
  void CurrentTimeChanged(const QString &text);
  void TotalTimeChanged(const QString &text);
  void RecordSizeChanged(const QString &text);
  void TrackRangeChanged(int maximum, int tickStep);
  void TrackPositionChanged(int position);
  void TrackVisibleChanged(bool visible);
  void TrackHintChanged(const QString &text);
  void PlayActionsChanged(const TPlayActions &enabled);
  void CaptureActionsChanged(const TCaptureActions &enabled);
  // The level and the bars' hint ("音量：N%").
  void VolumeChanged(int level, const QString &hint);
  // The row the view selects.
  void EntrySelected(int index);
  void PlayModeChanged(int mode);
  void TopModeChanged(int mode);
  void StayOnTopRequested(bool on);
  // Enter (true) or leave full screen: the window sets the mark and runs it
  // when it differs.
  void FullScreenRequested(bool on);
  // Enter the minimal interface (the remembered ShowMin).
  void MinFormRequested();
  void PlayListPanelRequested(bool open);
  // The list's commands wait while a list loads.
  void ListLoadingChanged(bool loading);
  void RepaintRequested();
  // The medium went away: the video area shows nothing.
  void MediumClosed();
  // A frame of live video; a null image when it ends.
  void LiveFrame(const QImage &frame);
  // Whether a picture is shown may have changed (the snapshot command).
  void PictureChanged();
  // The file of the command line may start opening; a preload no play took
  // over is not needed any more.
  void PreloadRequested(const QString &file);
  void PreloadCancelRequested();
  // Another copy asked this one to come to the front.
  void RaiseRequested();
  // The session bus asked to show the window, or to end the program.
  void ShowNormalRequested();
  void QuitRequested();
  // A close that waited for a recording's file may go on.
  void CloseReady();

private:
  void ConnectPlayback();
  void ConnectCapture();
  void SetStatus(const QString &text);
  void ShowVolume();
  void PlayIndex(int index);
  void WhenListReady(std::function<void()> work);
  void ListLoaded(TListRead result);
  void SaveDefaultPlayList();
  QStringList TakeHandedOffFiles();

  QString m_appFolder, m_iniFile, m_instance;
  TStatus m_block;
  std::unique_ptr<TMapFile> m_mapFile;
  PlayerSettings m_settings;
  TPlayList m_playList;
  TPlayListLoader m_listLoader{m_playList};
  std::unique_ptr<TResumeStore> m_resume;
  TPlaybackGraph &m_graph;
  QTimer m_playTimer;
  std::unique_ptr<TPlaybackController> m_control;
  std::unique_ptr<TCaptureController> m_capture;
  std::unique_ptr<TPlaybackExtras> m_extras;
  std::unique_ptr<TVolume> m_volume;
  TMprisService *m_mpris = nullptr; // a child; it asks the controller, so it goes first
  int m_level = 0;
  QString m_status, m_savedStatus, m_fileName, m_recordSize;
  QString m_currentTime = QStringLiteral("00:00:00"), m_totalTime = QStringLiteral("00:00:00");
  TPlayActions m_playActions = StartActions();
  bool m_starting = true;
  bool m_closeWhenIdle = false;
  // How the default playlist's load at start ended (unset: not loaded).
  std::optional<TListRead> m_defaultListRead;
  bool m_loadingDefaultList = false;
  std::vector<std::function<void()>> m_afterListLoad;
};
