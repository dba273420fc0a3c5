#include "TWindowModes.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "PlatX11.h"
#include "TFrmMinControlBar.h"
#include "TKxHideFormHost.h"
#include "UPublicUi.h"

TWindowModes::TWindowModes(const TParts &parts, QObject *parent) : QObject(parent), m_parts(parts) {
  MakeVideoWindows();
  // The window's own surface drags it; its state changes end desktop play.
  AddDragSurface(m_parts.Main);
}

TWindowModes::~TWindowModes() {
  // The video widget may sit in one of them: it goes back first.
  if (m_fullScreen || m_desktopPlay)
    m_parts.VideoHome->insertWidget(0, m_parts.Video, 1);
  delete m_fullScreenWindow;
  delete m_desktopWindow;
}

void TWindowModes::MakeVideoWindows() {
  // One borderless window per monitor-filling mode; the video widget moves
  // into it and back.
  m_fullScreenWindow = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
  m_fullScreenWindow->setObjectName(QStringLiteral("FrmFullScreen"));
  m_fullScreenWindow->setWindowTitle(QStringLiteral("Vidora"));
  // Its keys are the main window's key map.
  m_fullScreenWindow->setProperty("PassKeysToMain", true);
  QPalette black = m_fullScreenWindow->palette();
  black.setColor(QPalette::Window, Qt::black);
  m_fullScreenWindow->setPalette(black);
  m_fullScreenWindow->setAutoFillBackground(true);
  auto *box = new QVBoxLayout(m_fullScreenWindow);
  box->setContentsMargins(0, 0, 0, 0);
  m_fullScreenWindow->installEventFilter(this);

  // Desktop play: below every other window, off the task bar, never focused.
  m_desktopWindow =
      new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  m_desktopWindow->setObjectName(QStringLiteral("FrmDesktopPlay"));
  m_desktopWindow->setWindowTitle(QStringLiteral("Vidora"));
  m_desktopWindow->setAttribute(Qt::WA_ShowWithoutActivating);
  m_desktopWindow->setPalette(black);
  m_desktopWindow->setAutoFillBackground(true);
  auto *desk = new QVBoxLayout(m_desktopWindow);
  desk->setContentsMargins(0, 0, 0, 0);
}

void TWindowModes::SetMiniBar(TFrmMinControlBar *bar) {
  m_miniBar = X11ModesUnavailable() ? nullptr : bar;
}

void TWindowModes::OfferPlatformModes(QAction *desktopPlay, QAction *stayOnTop,
                                      QAction *fullScreen) {
  if (!X11ModesUnavailable())
    return;
  for (QAction *a : {desktopPlay, stayOnTop}) {
    DisableWithoutX11(a);
    for (QObject *holder : a->associatedObjects())
      if (auto *menu = qobject_cast<QMenu *>(holder))
        menu->setToolTipsVisible(true);
  }
  fullScreen->setToolTip(fullScreen->toolTip() + QStringLiteral("\n全屏控制栏：") +
                         X11OnlyReason());
}

// ---------------------------------------------------------------- full screen

void TWindowModes::EnterFullScreen(bool positionBar) {
  QWidget *video = m_parts.Video;
  QScreen *screen = video->screen() ? video->screen() : QGuiApplication::primaryScreen();
  if (m_desktopPlay)
    ReturnToWindow();
  m_parts.Main->hide();
  m_fullScreenWindow->layout()->addWidget(video);
  video->show();
  m_fullScreenWindow->setScreen(screen);
  m_fullScreenWindow->setGeometry(screen->geometry());
  m_fullScreenWindow->showFullScreen();
  m_fullScreen = true;
  emit FullScreenEntered();
  if (m_miniBar) {
    m_miniBar->ShowOver(m_fullScreenWindow, positionBar);
    TKxHideForm &dock = m_miniBar->HideForm().HideForm();
    dock.SetAlwaysTop(true);
    dock.SetDockPos(dpBottom);
    dock.SetFormHide();
  }
  m_fullScreenWindow->activateWindow();
  video->setFocus();
}

void TWindowModes::ReturnToWindow() {
  m_parts.VideoHome->insertWidget(0, m_parts.Video, 1);
  m_parts.Video->show();
  const bool wasFullScreen = m_fullScreen;
  m_fullScreen = m_desktopPlay = false;
  m_fullScreenWindow->hide();
  m_desktopWindow->hide();
  if (wasFullScreen) {
    if (m_miniBar)
      m_miniBar->HideBar();
    m_parts.Main->show();
    // The video widget keeps its last picture: a repaint redraws it without
    // pausing and running the graph.
    m_parts.Video->update();
    emit ReturnedFromFullScreen();
    m_parts.Main->activateWindow();
    m_parts.Main->raise();
  }
}

void TWindowModes::CloseWindows() {
  if (m_fullScreen || m_desktopPlay)
    m_parts.VideoHome->insertWidget(0, m_parts.Video, 1);
  m_fullScreen = m_desktopPlay = false;
  if (m_miniBar)
    m_miniBar->HideBar();
  m_fullScreenWindow->hide();
  m_desktopWindow->hide();
}

void TWindowModes::VideoClicked() {
  if (!m_fullScreen)
    return;
  if (m_miniBar)
    m_miniBar->HideForm().HideForm().SetAlwaysTop(true);
  m_fullScreenWindow->activateWindow();
  m_parts.Video->setFocus();
}

// ---------------------------------------------------------------- desktop play

void TWindowModes::StartDesktopPlay() {
  // No window can be kept below the others there.
  if (X11ModesUnavailable())
    return;
  QWidget *video = m_parts.Video;
  QScreen *screen = video->screen() ? video->screen() : QGuiApplication::primaryScreen();
  if (m_fullScreen)
    ReturnToWindow();
  // The video stands in for the wallpaper: a borderless window of the
  // whole monitor below every other window; the desktop itself is untouched.
  m_desktopWindow->layout()->addWidget(video);
  video->show();
  m_desktopWindow->setScreen(screen);
  m_desktopWindow->setGeometry(screen->geometry());
  m_desktopWindow->winId();
  platx11::SetBelow(m_desktopWindow->windowHandle(), true);
  platx11::SetSkipTaskbar(m_desktopWindow->windowHandle(), true);
  m_desktopWindow->show();
  m_desktopWindow->lower();
  m_desktopPlay = true;
  m_parts.Main->showMinimized();
}

void TWindowModes::EndDesktopPlay() {
  ReturnToWindow();
  QMainWindow *main = m_parts.Main;
  main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
  main->show();
}

// ---------------------------------------------------------------- layout

void TWindowModes::SetStayOnTop(bool on) {
  // In place (the native window stays); cheap enough to give at every call.
  m_onTop = on;
  ::SetStayOnTop(m_parts.Main, on);
}

void TWindowModes::SetMinimalLayout(const TMinFormLayout &layout) {
  QMainWindow *main = m_parts.Main;
  m_parts.MenuBar->setVisible(layout.MenuAndCaption);
  const bool framed = !main->windowFlags().testFlag(Qt::FramelessWindowHint);
  if (framed != layout.MenuAndCaption && !m_fullScreen) {
    // The caption goes with the frame: the window is re-created, so its place
    // and its stay-on-top state are given again.
    const QRect frame = main->frameGeometry();
    const QRect inner = main->geometry();
    const bool visible = main->isVisible();
    main->setWindowFlag(Qt::FramelessWindowHint, !layout.MenuAndCaption);
    if (layout.MenuAndCaption)
      main->setGeometry(inner);
    else
      main->setGeometry(QRect(frame.topLeft(), inner.size()));
    if (visible)
      main->show();
    SetStayOnTop(m_onTop);
  }
  m_parts.ControlBar->setVisible(layout.ControlBar);
  m_parts.TrackBar->setVisible(layout.TrackBar);
  m_parts.StatusBar->setVisible(layout.StatusBar);
  SetInfoBarLayout(layout.InfoBarFileName);
}

void TWindowModes::SetInfoBarLayout(bool on) {
  // The labels take the room the info bar has and never ask for more (a
  // long text would narrow the playlist panel beside the video): the
  // status gets its 330 pixels first, the file name the rest.
  QLabel *status = m_parts.StatusLabel, *name = m_parts.FileNameLabel;
  for (QLabel *label : {status, name})
    label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
  status->setMaximumWidth(on ? 330 : QWIDGETSIZE_MAX);
  for (QBoxLayout *box : status->parentWidget()->findChildren<QBoxLayout *>())
    if (box->indexOf(status) >= 0)
      box->setStretchFactor(status, on ? 1000 : 1);
  name->setVisible(on);
}

void TWindowModes::PlaceWindow(const QRect &stored, bool maximized) {
  QMainWindow *main = m_parts.Main;
  // A stored place off every connected screen (another monitor gone, a
  // damaged file) is brought onto one, its size kept where it fits; a place
  // the user can reach stays as it is.
  QList<QRect> screens;
  bool reachable = false;
  for (QScreen *sc : QGuiApplication::screens()) {
    screens.append(sc->availableGeometry());
    reachable = reachable || sc->availableGeometry().intersects(
                                 QRect(stored.topLeft(), QSize(std::min(stored.width(), 100), 20)));
  }
  if (reachable) {
    main->setGeometry(stored);
  } else {
    main->setGeometry(ClampToScreens(stored, screens, QSize(640, 500)));
    KeepFrameOnScreen(0);
  }
  if (maximized)
    main->setWindowState(main->windowState() | Qt::WindowMaximized);
}

void TWindowModes::KeepFrameOnScreen(int tries) {
  // The frame is known once the window manager framed the window; a title
  // bar above the screen's top (no way to grab it) is moved down then.
  QMainWindow *main = m_parts.Main;
  if (main->frameGeometry() == main->geometry() && tries < 40) {
    QTimer::singleShot(25, this, [this, tries] { KeepFrameOnScreen(tries + 1); });
    return;
  }
  QScreen *sc = main->screen();
  if (!sc || main->isMaximized())
    return;
  const QRect avail = sc->availableGeometry();
  const QRect frame = main->frameGeometry();
  QPoint at = frame.topLeft();
  at.setX(
      std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - frame.width())));
  at.setY(
      std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - frame.height())));
  if (at != frame.topLeft())
    main->move(at);
}

// ---------------------------------------------------------------- events

void TWindowModes::AddDragSurface(QWidget *surface) {
  m_surfaces.append(surface);
  surface->installEventFilter(this);
}

void TWindowModes::Drag(QObject *watched, QEvent *event) {
  // The window moves with its surfaces (its own, the bottom toolbar, the
  // status bar, the windowed video). The window manager moves it once the
  // pointer went a few pixels, so clicks and double-clicks still arrive.
  if (!m_surfaces.contains(watched))
    return;
  QMainWindow *main = m_parts.Main;
  switch (event->type()) {
  case QEvent::MouseButtonPress:
    m_dragging = !main->isMaximized() && !m_fullScreen && !m_desktopPlay;
    m_dragFrom = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
    break;
  case QEvent::MouseMove: {
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (m_dragging && mouse->buttons() != Qt::NoButton &&
        (mouse->globalPosition().toPoint() - m_dragFrom).manhattanLength() >=
            QApplication::startDragDistance()) {
      m_dragging = false;
      if (main->windowHandle())
        main->windowHandle()->startSystemMove();
    }
    break;
  }
  case QEvent::MouseButtonRelease:
    m_dragging = false;
    break;
  default:
    break;
  }
}

bool TWindowModes::eventFilter(QObject *watched, QEvent *event) {
  Drag(watched, event);
  // Closing the full-screen window (the window manager's close) returns.
  if (watched == m_fullScreenWindow && event->type() == QEvent::Close) {
    event->ignore();
    if (m_fullScreen)
      emit FullScreenCloseRequested();
    return true;
  }
  // Bringing the window back (task bar, window list) ends desktop play.
  QMainWindow *main = m_parts.Main;
  if (watched == main && m_desktopPlay && !main->isMinimized() &&
      (event->type() == QEvent::WindowStateChange ||
       (event->type() == QEvent::ActivationChange && main->isActiveWindow())))
    QTimer::singleShot(0, this, [this, main] {
      if (m_desktopPlay && !main->isMinimized())
        emit DesktopPlayEndRequested();
    });
  return false;
}
