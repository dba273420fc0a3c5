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
#include "TPlayerSession.h"
#include "TResult.h"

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
class TMediaGraph;
class TMprisService;
class TPlayListView;
class TTrackBar;
class TVideoWindow;
class TWindowModes;

// What a start needs from outside; tests give their own folder and names.
struct TStartOptions {
  QString AppFolder;     // ends in "/"; empty: the program folder
  QString InstanceName;  // single-copy block name; empty: the default
  QStringList Arguments; // the command-line parameters after the program name
  QString Sink;          // sound sink of the volume bar; empty: the default sink
  // A media graph made before the window (it may already be opening the
  // command line's file); the window takes it over. Null: the window makes one.
  TMediaGraph *Graph = nullptr;
  // The session's time-outs and intervals (tests shorten them).
  TSessionTimes Times;
};

class TFrmMain final : public QMainWindow {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TFrmMain)

public:
  // Creates the window and its session with the single-copy block, and
  // hands the command line on.
  explicit TFrmMain(const TStartOptions &options = {}, QWidget *parent = nullptr);
  ~TFrmMain() override;

  // Whether the single-copy block could be had; without it the program
  // does not start (the error is the system's text).
  TStatus Started() const { return m_session->Block(); }

  // Whether another copy runs: it is asked to come to the front.
  bool ActivateRunningCopy();

  // Adds files as the playlist's add rules say; with play, plays one of them.
  void AddFilesToList(const QStringList &files, TPlayList::AddHow how);
  void AddFileToList(const QString &file, TPlayList::AddHow how);

  // For tests and the other parts of the window.
  TPlayerSession &Session() { return *m_session; }
  TPlayList &PlayList() { return m_session->PlayList(); }
  TMediaGraph &Graph() { return *m_graph; }
  const PlayerSettings &Settings() const { return m_session->Settings(); }
  TPlaybackController &Control() { return m_session->Control(); }
  TCaptureController &Capture() { return m_session->Capture(); }
  // The bitmap path of the last snapshot (its JPEG sits beside it).
  QString SnapshotFile() const { return m_snapshotFile; }
  // The picture the video window shows, at the window's size.
  QImage ShownPicture() const;
  int PlayMode() const { return m_session->PlayMode(); }
  TFrmOption *FrmOption() const { return m_frmOption; }
  QString CurrentFile() const { return m_session->CurrentFile(); }
  void SetCurrentFile(const QString &file) { m_session->SetCurrentFile(file); }
  qint64 Duration() const { return m_session->Control().Duration(); }
  bool Seeking() const { return m_session->Control().Seeking(); }
  QString AppFolder() const { return m_session->AppFolder(); }
  QString IniFile() const { return m_session->IniFile(); }
  bool PlayListOpen() const;
  // An action of the action list by its name ("actVideoShow"), for the parts
  // of the window that connect their handlers to it.
  QAction *Action(const QString &name) const;
  // The key map; true when the key was used (the focused control must not
  // see it then). Keys of the mini bar and the full-screen video come here too.
  bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false);
  // Whether the list is still loading (its commands wait meanwhile).
  bool PlayListLoading() const { return m_session->ListLoading(); }
  // Window modes as the screen shows them.
  bool IsFullScreen() const;
  bool IsDesktopPlay() const;
  TFrmMinControlBar *MiniBar() const { return FrmMinControlBar; }
  QWidget *FullScreenWindow() const;
  TAdTickerBar *AdTicker() const { return m_adTicker; }
  bool SkinActive() const;

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
  // Playback controller.
  void actPlayPlayExecute();
  void actPlayPauseExecute();
  void actPlayStopExecute();
  // Time display and seeking.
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
  void StartMpris(const QString &instance);
  void BuildTrackMenus();
  void MapFileActivateRequested();
  void FilterGraphFrameReady();

private:
  void BuildActions();
  void BuildWidgets();
  void BuildMenus();
  void ConnectHandlers();
  // The session's signals onto the widgets.
  void ConnectSession();
  void FormShowFirst();
  bool GetVideoSize(int &width, int &height);
  void MakeModes();
  bool BuildSkinMenu(QMenu *menuItem);
  void LoadSavedSkin(QMenu *menuItem);
  void SetPlayActions(const TPlayActions &enabled);
  void ShowPlayList(bool open);
  void SetPlayListCommands(bool loading);

  bool m_firstShow = true;
  bool m_firstFrameReported = false;
  int m_playListWidth = 204;

  TMediaGraph *m_graph = nullptr;
  TPlayerSession *m_session = nullptr;
  TMprisService *m_mpris = nullptr;
  TFrmOption *m_frmOption = nullptr; // created once, after the window
  QString m_snapshotFile;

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
  // Full screen, desktop play, stay on top and the minimal layout.
  TWindowModes *m_modes = nullptr;
  QWidget *m_videoPanel = nullptr;
  TFrmMinControlBar *FrmMinControlBar = nullptr;
  TAdTickerBar *m_adTicker = nullptr;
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
