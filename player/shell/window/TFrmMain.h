// KxPlayer's main window: video area, info bar, position bar, bottom toolbar
// with the volume bar, status bar and the playlist panel. Handlers are thin:
// they read controls, ask the logic library and drive the media graph.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "PlaybackRules.h"
#include "PlayerSettings.h"
#include "TPlayList.h"
#include "TPlayListLoader.h"
#include "TPlaybackController.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class TAdTickerBar;
class TNewSkin;
class TStyleSheetSkin;
class TFrmMinControlBar;
class TFrmAboutMe;
class TFrmAboutSoft;
class TFrmOpenURL;
class TFrmQuickHelp;
class TCaptureController;
class TFrmOption;
class TMapFile;
class TMediaGraph;
class TPlayListView;
class TResumeStore;
class TTrackBar;
class TVideoWindow;
class TVolume;

// What a start needs from outside; tests give their own folder and names.
struct TStartOptions {
  QString AppFolder;     // ends in "/"; empty: the program folder
  QString InstanceName;  // single-copy block name; empty: the default
  QStringList Arguments; // the command-line parameters after the program name
  QString Sink;          // sound sink of the volume bar; empty: the default sink
  // A media graph made before the window (it may already be opening the
  // command line's file); the window takes it over. Null: the window makes one.
  TMediaGraph *Graph = nullptr;
};

class TFrmMain final : public QMainWindow {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TFrmMain)

public:
  // Creates the window, the single-copy block (throws std::runtime_error with
  // the system's text when it cannot be had) and hands the command line on.
  explicit TFrmMain(const TStartOptions &options = {}, QWidget *parent = nullptr);
  ~TFrmMain() override;

  // Whether another copy runs: it is asked to come to the front.
  bool ActivateRunningCopy();

  // Adds files as the playlist's add rules say; with play, plays one of them.
  void AddFilesToList(const QStringList &files, TPlayList::AddHow how);
  void AddFileToList(const QString &file, TPlayList::AddHow how);

  // For tests and the other parts of the window.
  TPlayList &PlayList() { return m_playList; }
  TMediaGraph &Graph() { return *m_graph; }
  const PlayerSettings &Settings() const { return m_settings; }
  TPlaybackController &Control() { return *m_control; }
  TCaptureController &Capture() { return *m_capture; }
  // The bitmap path of the last snapshot (its JPEG sits beside it).
  QString SnapshotFile() const { return m_snapshotFile; }
  // The picture the video window shows, at the window's size.
  QImage ShownPicture() const;
  int PlayMode() const { return m_control->PlayMode(); }
  TFrmOption *FrmOption() const { return m_frmOption; }
  QString CurrentFile() const { return m_control->CurrentFile(); }
  void SetCurrentFile(const QString &file) { m_control->SetCurrentFile(file); }
  qint64 Duration() const { return m_control->Duration(); }
  bool Seeking() const { return m_control->Seeking(); }
  QString AppFolder() const { return m_appFolder; }
  QString IniFile() const { return m_iniFile; }
  bool PlayListOpen() const;
  // An action of the action list by its name ("actVideoShow"), for the parts
  // of the window that connect their handlers to it.
  QAction *Action(const QString &name) const;
  // The key map; true when the key was used (the focused control must not
  // see it then). Keys of the mini bar and the full-screen video come here too.
  bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false);
  // Whether the list is still loading (its commands wait meanwhile).
  bool PlayListLoading() const { return m_listLoader.Running(); }
  void ShowStatus(const QString &text) { SetStatus(text); }
  // Window modes as the screen shows them.
  bool IsFullScreen() const { return m_fullScreen; }
  bool IsDesktopPlay() const { return m_desktopPlay; }
  TFrmMinControlBar *MiniBar() const { return FrmMinControlBar; }
  QWidget *FullScreenWindow() const { return m_fullScreenWindow; }
  TAdTickerBar *AdTicker() const { return m_adTicker; }
  bool SkinActive() const;

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void changeEvent(QEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
  // Playback controller.
  void actPlayPlayExecute();
  void actPlayPauseExecute();
  void actPlayStopExecute();
  void FilterGraphGraphComplete();
  void FilterGraphError(const QString &message);
  // Time display and seeking.
  void tmrPlayTimeTimer();
  void TrackBarMouseDown(int x);
  void TrackBarChange(int position);
  void TrackBarMouseUp(int x);
  void TrackBarMouseMove(int x);
  // Volume.
  void tbVolumeChange(int position);
  void tbVolumeMouseDown(int x);
  void tbVolumeMouseUp(int x);
  void VideoWindowWheel(int delta);
  // Playlist.
  void actFileOpenExecute();
  void actFileExitExecute();
  void tbPlControlAddClick();
  void actPLPlayFileExecute();
  void actPLDelFileExecute();
  void actPLClearExecute();
  void actPLOpenDirExecute();
  void actPLSaveExecute();
  void actPLLoadExecute();
  void actPlayPLExecute();
  void actPLPrevExecute();
  void actPLNextExecute();
  void actPLPlayModeExecute();
  void PopupMenuPL2Popup();
  void lvPLDragDrop(int from, int target);
  void lvPLDoubleClick();
  void SizePanelPlayListResize();
  // Window modes.
  void actViewFullScreenExecute();
  void actViewMinFormExecute();
  void actPlayDesktopExecute();
  void VideoWindowClick();
  void RefreshVideoFrame();
  void SetInfoBarLayout(bool on);
  // Commands, keys and menus.
  void mnuViewTop1Click();
  void PopupMenuVideoPopup();
  void actFileOpenURLExecute();
  void actHelpHomePageExecute();
  void actHelpBBSExecute();
  void actHelpHelpExecute();
  // Skins.
  void SkinMenuClick();
  void actHelpQuickHelpExecute();
  void actHelpAboutSoftExecute();
  void actHelpAboutMeExecute();
  // The companion programs and the film-search page.
  void actVideoCameraExecute();
  void actVideoCompressExecute();
  void actHelpUpdexaExecute();
  void actHelpSearchExecute();
  void N12Click();
  void PlayListLoaded(TListRead result);
  // The options dialog and the capture commands it makes available.
  void actFileSetupExecute();
  void ApplyCaptureAvailability();
  // Live video, recording and still frames.
  void actVideoShowExecute();
  void actVideoStartExecute();
  void actVideoStopExecute();
  void actPlayCapturePicExecute();
  // The snapshot command is offered exactly while a picture is shown.
  void UpdateSnapshotAction();
  // Dropped files and the hand-off from a second copy.
  void FormDropFiles(const QStringList &names);
  void MapFileWakeUp();
  // A file or web address from outside (a second copy, the session bus):
  // addresses play as opened URLs, files join the list by its rules.
  void OpenFromOutside(const QString &name);
  void StartMpris(const QString &instance);
  void BuildTrackMenus();
  void MapFileActivateRequested();
  void FilterGraphFrameReady();

private:
  void BuildActions();
  void BuildWidgets();
  void BuildMenus();
  void ConnectHandlers();
  // The controller's signals onto the widgets.
  void ConnectController();
  void ConnectCapture();
  void FormShowFirst();
  void HandOffCommandLine(const QStringList &arguments);
  QString TakeHandedOffFile();
  void ApplyTopWindowMode(int mode);
  bool GetVideoSize(int &width, int &height);
  void EnterFullScreen();
  void ReturnToWindow();
  void MakeVideoWindows();
  // Moving the window by dragging its surfaces; never consumes the event.
  bool FormDrag(QObject *watched, QEvent *event);
  bool BuildSkinMenu(QMenu *menuItem);
  void LoadSavedSkin(QMenu *menuItem);
  void KeepFrameOnScreen(int tries);
  void SetPlayActions(const TPlayActions &enabled);
  void SetStatus(const QString &text);
  void PlayIndex(int index);
  void ShowPlayList(bool open);
  void SetVolumeLevel(int level);
  int GraphState();
  bool ConfirmReplace(const QString &file);
  // Playlist loading on the side.
  void LoadPlayListFile(const QString &file);
  void WhenPlayListReady(std::function<void()> work);
  void SetPlayListCommands();
  void SaveDefaultPlayList();

  // Settings and state.
  QString m_appFolder, m_iniFile;
  PlayerSettings m_settings;
  TPlayList m_playList;
  TPlayListLoader m_listLoader{m_playList};
  // How the default playlist's load at start ended (Missing: not loaded).
  std::optional<TListRead> m_defaultListRead;
  bool m_loadingDefaultList = false;
  std::vector<std::function<void()>> m_afterListLoad;
  bool m_starting = true;
  bool m_firstShow = true;
  bool m_onTop = false;
  bool m_firstFrameReported = false;
  int m_playListWidth = 204;
  QString m_savedStatus;

  TFrmOption *m_frmOption = nullptr; // created once, after the window
  std::unique_ptr<TMapFile> m_mapFile;
  std::unique_ptr<TVolume> m_volume;
  bool m_volumeFromDevice = false; // the bar follows the device: no write
  TMediaGraph *m_graph = nullptr;
  std::unique_ptr<TResumeStore> m_resume; // where unfinished files were left
  // After the list and the settings it reads: it goes before them.
  std::unique_ptr<TPlaybackController> m_control;
  std::unique_ptr<TCaptureController> m_capture;
  QString m_snapshotFile;
  // A close waits for a recording's file to be completed.
  bool m_closeWhenIdle = false;

  // Actions (the action list).
  QAction *actFileOpen = nullptr, *actFileOpenURL = nullptr, *actFileRename = nullptr,
          *actFileSetup = nullptr, *actFileExit = nullptr;
  QAction *actPlayPlay = nullptr, *actPlayPause = nullptr, *actPlayStop = nullptr,
          *actPlayDesktop = nullptr, *actPlayPL = nullptr, *actPlayCapturePic = nullptr;
  QAction *actVideoShow = nullptr, *actVideoStart = nullptr, *actVideoStop = nullptr,
          *actVideoCompress = nullptr, *actVideoCamera = nullptr;
  QAction *actViewFullScreen = nullptr, *actViewMinForm = nullptr, *actViewTopWindow = nullptr,
          *actViewHideAD = nullptr;
  QAction *actPLPlayFile = nullptr, *actPLDelFile = nullptr, *actPLSave = nullptr,
          *actPLLoad = nullptr, *actPLOpenDir = nullptr, *actPLClear = nullptr,
          *actPLPlayMode = nullptr, *actPLPrev = nullptr, *actPLNext = nullptr;
  QAction *actHelpHomePage = nullptr, *actHelpBBS = nullptr, *actHelpSearch = nullptr,
          *actHelpUpdexa = nullptr, *actHelpQuickHelp = nullptr, *actHelpHelp = nullptr,
          *actHelpAboutSoft = nullptr, *actHelpAboutMe = nullptr;
  QMenu *N27 = nullptr, *mnuViewSkin = nullptr, *PopupMenuVideo = nullptr;
  QAction *PopupMenuVideoExit = nullptr;
  TFrmOpenURL *FrmOpenURL = nullptr; // made at first use, kept for its history
  TFrmAboutSoft *FrmAboutSoft = nullptr;
  TFrmAboutMe *FrmAboutMe = nullptr;
  TFrmQuickHelp *FrmQuickHelp = nullptr;
  // Full screen and desktop play show the video in a window of its own.
  QWidget *m_fullScreenWindow = nullptr, *m_desktopWindow = nullptr, *m_videoPanel = nullptr;
  TFrmMinControlBar *FrmMinControlBar = nullptr;
  TAdTickerBar *m_adTicker = nullptr;
  bool m_fullScreen = false, m_desktopPlay = false;
  bool m_dragging = false;
  QPoint m_dragFrom;
  // The skin component and the skin list; the skin stays for the run.
  std::unique_ptr<TStyleSheetSkin> SkinData1;
  std::unique_ptr<TNewSkin> m_newSkin;
  QActionGroup *m_modeGroupMain = nullptr, *m_modeGroupPopup = nullptr;

  // Controls.
  TVideoWindow *VideoWindow = nullptr;
  QLabel *lblInfoInfo = nullptr, *lblInfoFileName = nullptr, *lblInfoCurTime = nullptr,
         *lblInfoSpliter = nullptr, *lblInfoTotalTime = nullptr;
  TTrackBar *TrackBar = nullptr, *tbVolume = nullptr;
  QToolBar *tbControl = nullptr, *tbPlControl = nullptr;
  QToolButton *tbPlControlAdd = nullptr, *tbPlControlDel = nullptr, *tbPlControlRef = nullptr;
  QWidget *SizePanelPlayList = nullptr;
  QSplitter *m_splitter = nullptr;
  TPlayListView *lvPL = nullptr;
  QMenu *PopupMenuPL2 = nullptr, *PopupMenuPlayMode = nullptr;
};
