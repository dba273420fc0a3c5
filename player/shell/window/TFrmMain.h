// KxPlayer's main window: video area, info bar, position bar, bottom toolbar
// with the volume bar, status bar and the playlist panel (TFrmMain.ui). It is
// a view of the player's session: its widgets show what the session tells,
// and its handlers, named as the player's commands are, ask the session.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "TPlayList.h"
#include "TPlayerSession.h"
#include "TResult.h"

namespace Ui {
class TFrmMain;
}
class TAdTickerBar;
class TExtrasCommands;
class TFrmMinControlBar;
class TFrmOpenURL;
class TFrmOption;
class THelpCommands;
class TSessionView;
class TMediaGraph;
class TSkinMenu;
class TTrackBar;
class TVideoMenu;
class TWindowModes;

// What a start needs from outside; tests give their own folder and names.
struct TStartOptions {
  QString AppFolder;     // ends in "/"; empty: the program folder
  QString InstanceName;  // single-copy block name; empty: the default
  QStringList Arguments; // the command-line parameters after the program name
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
  // SIGTERM, SIGINT and SIGHUP (a logout, the updater) close the window as
  // the user would, so the playlist and settings are saved.
  void CloseOnTermination();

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
  // An action of the action list by its name ("actVideoShow").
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

signals:
  // The window has closed for good (its close steps are done): the program
  // ends. A hidden main window (full screen, desktop play) leaves Qt nothing
  // visible to count, so the end is never left to the last window closing.
  void Ended();

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private slots:
  // Playback, time and seeking, volume.
  void actPlayPlayExecute();
  void actPlayPauseExecute();
  void actPlayStopExecute();
  void TrackBarMouseDown(int x);
  void TrackBarChange(int position);
  void TrackBarMouseUp(int x);
  void TrackBarMouseMove(int x);
  void tbVolumeChange(int position);
  void tbVolumeMouseDown(int x);
  void tbVolumeMouseUp(int x);
  void VideoWindowWheel(int delta);
  // Files.
  void actFileOpenExecute();
  void actFileOpenURLExecute();
  void actFileExitExecute();
  void FormDropFiles(const QStringList &names);
  // Window modes.
  void actViewFullScreenExecute();
  void actViewMinFormExecute();
  void actPlayDesktopExecute();
  void VideoWindowClick();
  // Commands, keys and menus.
  void mnuViewTop1Click();
  void PopupMenuVideoPopup();
  void actFileSetupExecute();
  // Live video, recording and still frames.
  void ApplyCaptureAvailability();
  void actVideoShowExecute();
  void actVideoStartExecute();
  void actVideoStopExecute();
  void actPlayCapturePicExecute();
  // The snapshot command is offered exactly while a picture is shown.
  void UpdateSnapshotAction();
  // Another copy asked this one to come to the front.
  void MapFileActivateRequested();
  void FilterGraphFrameReady();

private:
  void BuildWindow();
  void MakeModes();
  void ConnectHandlers();
  // The session's signals onto the widgets.
  void ConnectSession();
  void FormShowFirst();
  bool GetVideoSize(int &width, int &height);

  bool m_firstShow = true;
  bool m_firstFrameReported = false;
  QString m_snapshotFile;
  TMediaGraph *m_graph = nullptr;
  TPlayerSession *m_session = nullptr;

  // The controls and the action list (TFrmMain.ui), and what is made here.
  std::unique_ptr<Ui::TFrmMain> ui;
  TTrackBar *tbVolume = nullptr;
  TVideoMenu *PopupMenuVideo = nullptr;
  TWindowModes *m_modes = nullptr;
  TFrmMinControlBar *FrmMinControlBar = nullptr;
  TAdTickerBar *m_adTicker = nullptr;
  TSkinMenu *m_skins = nullptr;
  TExtrasCommands *m_extras = nullptr; // rate, A-B repeat, frame steps, sync
  TFrmOption *m_frmOption = nullptr;   // created once, after the window
  TFrmOpenURL *FrmOpenURL = nullptr;   // made at first use, kept for its history
  THelpCommands *m_help = nullptr;     // 【帮助】's pages and boxes, the companions
  TSessionView *m_view = nullptr;      // the session on the widgets
};
