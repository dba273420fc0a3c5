// The main window's ways of showing the video besides the normal window:
// full screen (the video in a borderless window of its monitor, the mini bar
// docked at its bottom edge), desktop play (the video below every other
// window, the main window minimised), kept above the others (in place), the
// minimal interface's layout; and the window moved by dragging its surfaces
// or placed where it was left. Whether a mode may start is the session's
// rule; this class only carries it out on the widgets.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

#include "WindowRules.h"

class QAction;
class QBoxLayout;
class QLabel;
class QMainWindow;
class QWidget;
class TFrmMinControlBar;

class TWindowModes final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TWindowModes)

public:
  // The widgets the modes move, hide and show.
  struct TParts {
    QMainWindow *Main = nullptr;
    QWidget *Video = nullptr;        // goes into the mode windows and back
    QBoxLayout *VideoHome = nullptr; // its place in the window (first, stretched)
    QWidget *MenuBar = nullptr;      // the bars the minimal interface may hide
    QWidget *ControlBar = nullptr;
    QWidget *TrackBar = nullptr;
    QWidget *StatusBar = nullptr;
    QLabel *StatusLabel = nullptr; // the info bar's two labels
    QLabel *FileNameLabel = nullptr;
  };

  explicit TWindowModes(const TParts &parts, QObject *parent = nullptr);
  // The mode windows are top-level windows of their own: they go here.
  ~TWindowModes() override;

  QWidget *FullScreenWindow() const { return m_fullScreenWindow; }
  QWidget *DesktopWindow() const { return m_desktopWindow; }
  // The mini bar (a child of the full-screen window) shown with full screen;
  // not on Wayland's own platform, where a window cannot dock at an edge.
  void SetMiniBar(TFrmMinControlBar *bar);
  // On Wayland's own platform desktop play, stay-on-top and the mini bar
  // are off: their commands are too and say why (the menus holding them
  // show tooltips); full screen says it comes without the bar.
  static void OfferPlatformModes(QAction *desktopPlay, QAction *stayOnTop, QAction *fullScreen);

  bool FullScreen() const { return m_fullScreen; }
  bool DesktopPlay() const { return m_desktopPlay; }
  // The video fills its monitor; the main window hides and the mini bar
  // docks at the bottom edge (its position bar only for a file).
  void EnterFullScreen(bool positionBar);
  // Ends full screen and desktop play: the video returns to its panel.
  void ReturnToWindow();
  // The video stands in for the wallpaper of its monitor; the window is
  // minimised. Bringing it back asks to end it (DesktopPlayEndRequested).
  // Refused on Wayland's own platform.
  void StartDesktopPlay();
  void EndDesktopPlay();
  // The program ends: the mode windows and the mini bar are hidden, the
  // video back in its panel.
  void CloseWindows();
  // A click on the full-screen video: the bar stays above, the video has the focus.
  void VideoClicked();
  // The window kept above the others or not, in place.
  void SetStayOnTop(bool on);
  // The bars, the caption and the info bar as the minimal interface wants
  // them; a frame that comes or goes keeps the window's place.
  void SetMinimalLayout(const TMinFormLayout &layout);
  // On: the status label 330 pixels wide (less where the bar is narrower)
  // and the file name beside it; off: the status label fills the info bar.
  void SetInfoBarLayout(bool on);
  // A stored place: kept where a screen shows part of it, else brought onto
  // one with its size kept where it fits.
  void PlaceWindow(const QRect &stored, bool maximized);
  // The window moves when one of these (and the window itself) is dragged.
  void AddDragSurface(QWidget *surface);

signals:
  // Full screen has begun; the window has left full screen (its stay-on-top
  // mode applies again).
  void FullScreenEntered();
  void ReturnedFromFullScreen();
  // The window manager closed the full-screen window.
  void FullScreenCloseRequested();
  // The main window came back (task bar, window list) during desktop play.
  void DesktopPlayEndRequested();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void MakeVideoWindows();
  void Drag(QObject *watched, QEvent *event);
  void KeepFrameOnScreen(int tries);

  TParts m_parts;
  QWidget *m_fullScreenWindow = nullptr, *m_desktopWindow = nullptr;
  TFrmMinControlBar *m_miniBar = nullptr;
  QList<QObject *> m_surfaces;
  bool m_fullScreen = false, m_desktopPlay = false;
  bool m_onTop = false;
  bool m_dragging = false;
  QPoint m_dragFrom;
};
