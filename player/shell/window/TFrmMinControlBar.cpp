/*
 * Builds a control strip for full-screen playback and keeps it in step with the player session in
 * both directions. The constructor makes the widgets, sets up docking and calls BindSession last,
 * which copies the session's present values before it connects any signals. User input goes back
 * through small slots that forward to the session, and the session's signals update the widgets.
 * Showing the bar and the docking callbacks both end in ShowEdgeOnly, which places the window and
 * sets its mask. Docked away, the bar is therefore still a visible window with a mask, while
 * HideBar really hides it.
 */
#include "TFrmMinControlBar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMoveEvent>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "TKxHideFormHost.h"
#include "TPlayerSession.h"
#include "TTrackBar.h"

namespace {

QLabel *BarLabel(const char *name, const QString &text, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

} // namespace

// The session is kept by reference and must outlive the bar. Qt::Tool makes the bar a window of
// its own even with a parent, so the docking host, which works on owner.window(), gets the bar and
// not the window behind it.
TFrmMinControlBar::TFrmMinControlBar(const QObject &actions, TPlayerSession &session,
                                     QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_session(session) {
  setObjectName(QStringLiteral("FrmMinControlBar"));
  setWindowTitle(QStringLiteral("控制栏"));
  // Its keys are the main window's key map.
  setProperty("PassKeysToMain", true);
  auto *box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);

  auto *pnlInfo = new QWidget(this);
  pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
  // The labels are made as children of this panel and inherit its palette, which is what gives
  // them white text.
  QPalette colours = pnlInfo->palette();
  colours.setColor(QPalette::Window, Qt::black);
  colours.setColor(QPalette::WindowText, Qt::white);
  pnlInfo->setPalette(colours);
  // A plain child widget paints no background by default, so without this the black Window colour
  // would not show.
  pnlInfo->setAutoFillBackground(true);
  pnlInfo->setFixedHeight(20);
  auto *info = new QHBoxLayout(pnlInfo);
  info->setContentsMargins(4, 0, 4, 0);
  lblInfoInfo = BarLabel("lblInfoInfo", {}, pnlInfo);
  // A fixed width keeps changing status texts from pushing the rest of the row about; the file
  // name takes the spare room through its stretch of 1.
  lblInfoInfo->setFixedWidth(385);
  lblInfoRecSize = BarLabel("lblInfoRecSize", {}, pnlInfo);
  lblInfoFileName = BarLabel("lblInfoFileName", {}, pnlInfo);
  lblInfoFileName->setAlignment(Qt::AlignCenter);
  lblInfoCurTime = BarLabel("lblInfoCurTime", QStringLiteral("00:00:00"), pnlInfo);
  lblInfoSpliter = BarLabel("lblInfoSpliter", QStringLiteral("/"), pnlInfo);
  lblInfoTotalTime = BarLabel("lblInfoTotalTime", QStringLiteral("00:00:00"), pnlInfo);
  info->addWidget(lblInfoInfo);
  info->addWidget(lblInfoRecSize);
  info->addWidget(lblInfoFileName, 1);
  info->addWidget(lblInfoCurTime);
  info->addWidget(lblInfoSpliter);
  info->addWidget(lblInfoTotalTime);
  box->addWidget(pnlInfo);

  TrackBar = new TTrackBar(this);
  TrackBar->setObjectName(QStringLiteral("TrackBar"));
  TrackBar->SetPageOnClick(false);
  TrackBar->setFixedHeight(14);
  TrackBar->setAccessibleName(QStringLiteral("播放进度"));
  box->addWidget(TrackBar);

  tbControl = new QToolBar(this);
  tbControl->setObjectName(QStringLiteral("tbControl"));
  tbControl->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  const std::pair<const char *, const char *> buttons[] = {{"tbPlay", "actPlayPlay"},
                                                           {"tbPause", "actPlayPause"},
                                                           {"tbStop", "actPlayStop"},
                                                           {"RzToolButton12", "actPLPrev"},
                                                           {"RzToolButton13", "actPLNext"},
                                                           {"tbVideo", "actVideoShow"},
                                                           {"tbRecord", "actVideoStart"},
                                                           {"tbCapture", "actPlayCapturePic"},
                                                           {"tbFullScreen", "actViewFullScreen"}};
  // A default action gives its button the text, icon, enabled state and click, so the buttons
  // follow the main window with no code here.
  for (auto [name, action] : buttons) {
    auto *b = new QToolButton(tbControl);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The short captions are the actions' toolbar texts ("播放", "全屏", ...).
    b->setDefaultAction(
        actions.findChild<QAction *>(QString::fromLatin1(action), Qt::FindDirectChildrenOnly));
    // Clicking a button must not take the keyboard focus from the widget that has it.
    b->setFocusPolicy(Qt::NoFocus);
    tbControl->addWidget(b);
  }
  tbControl->addSeparator();
  tbVolume = TTrackBar::NewVolumeBar(tbControl);
  tbControl->addWidget(tbVolume);
  box->addWidget(tbControl);
  auto *pnlForm = new QWidget(this);
  pnlForm->setObjectName(QStringLiteral("pnlForm"));
  box->addWidget(pnlForm, 1);

  // Otherwise the layout could impose its own minimum height on the window. The bar is fixed at 63
  // pixels: 20 for the information row and 14 for the track bar leave 29 for the toolbar and
  // pnlForm.
  box->setSizeConstraint(QLayout::SetNoConstraint);
  setMinimumSize(0, 0);
  tbControl->setIconSize(QSize(16, 16));
  // The stored layout; docking records it as FormRect.
  setGeometry(256, 705, 772, kBarHeight);
  // The host is a QObject child of the bar and is deleted with it.
  m_hideForm = new TKxHideFormHost(*this);
  TKxHideForm &hf = m_hideForm->HideForm();
  hf.SetDockPos(dpNone);
  hf.SetDockType(dkBottom);
  (void)hf.SetEdgeSpace(1); // in range: never refused
  (void)hf.SetValidSpace(3);
  // The host's event filter ignores enter, leave and move events while AutoDock is off.
  hf.SetAutoDock(true);
  hf.OnHideForm = [this](TDockPos) { ShowEdgeOnly(true); };
  hf.OnShowForm = [this](TDockPos) { ShowEdgeOnly(false); };

  BindSession();
}

// An empty text hides the label, so the layout gives its room to the file name.
void TFrmMinControlBar::ShowRecordSize(const QString &text) {
  lblInfoRecSize->setText(text);
  lblInfoRecSize->setVisible(!text.isEmpty());
}

void TFrmMinControlBar::BindSession() {
  // What shows now, then every change as the session tells it. A range or
  // value set from here is no seek: the position it seeks to is the one it
  // already has.
  lblInfoInfo->setText(m_session.Status());
  ShowRecordSize(m_session.RecordSize());
  lblInfoFileName->setText(m_session.FileName());
  lblInfoCurTime->setText(m_session.CurrentTime());
  lblInfoTotalTime->setText(m_session.TotalTime());
  // The range goes before the value because a slider clamps its value: with a range still at 0 to
  // 99, a position of 500 would be cut to 99.
  TrackBar->setRange(0, m_session.TrackMaximum());
  TrackBar->setValue(m_session.TrackPosition());
  tbVolume->setValue(m_session.Volume());
  // Connected only after the first values are in, so setting those does not call the change slots
  // below.
  connect(&m_session, &TPlayerSession::StatusChanged, lblInfoInfo, &QLabel::setText);
  connect(&m_session, &TPlayerSession::RecordSizeChanged, this, &TFrmMinControlBar::ShowRecordSize);
  connect(&m_session, &TPlayerSession::FileNameChanged, lblInfoFileName, &QLabel::setText);
  connect(&m_session, &TPlayerSession::CurrentTimeChanged, lblInfoCurTime, &QLabel::setText);
  connect(&m_session, &TPlayerSession::TotalTimeChanged, lblInfoTotalTime, &QLabel::setText);
  connect(&m_session, &TPlayerSession::TrackRangeChanged, this,
          [this](int maximum) { TrackBar->setRange(0, maximum); });
  // A position from the session also comes back to it through valueChanged and TrackBarChange. The
  // echo ends there, since setValue emits nothing when the value is unchanged. The volume slider
  // works the same way.
  connect(&m_session, &TPlayerSession::TrackPositionChanged, TrackBar, &QSlider::setValue);
  connect(&m_session, &TPlayerSession::VolumeChanged, this, [this](int level, const QString &hint) {
    tbVolume->setValue(level);
    tbVolume->setToolTip(hint);
  });
  connect(TrackBar, &TTrackBar::MouseDown, this, &TFrmMinControlBar::TrackBarMouseDown);
  connect(TrackBar, &QSlider::valueChanged, this, &TFrmMinControlBar::TrackBarChange);
  connect(TrackBar, &TTrackBar::MouseUp, this, &TFrmMinControlBar::TrackBarMouseUp);
  connect(TrackBar, &TTrackBar::MouseMove, this, &TFrmMinControlBar::TrackBarMouseMove);
  connect(tbVolume, &QSlider::valueChanged, this, &TFrmMinControlBar::tbVolumeChange);
  connect(tbVolume, &TTrackBar::MouseDown, this, &TFrmMinControlBar::tbVolumeMouseDown);
  connect(tbVolume, &TTrackBar::MouseUp, this, &TFrmMinControlBar::tbVolumeMouseUp);
}

TFrmMinControlBar::~TFrmMinControlBar() = default;

// A bar that was hidden gets FormShow from its show event. The explicit call serves a bar that is
// already visible, for which show() sends no event. Without the position bar the window keeps its
// height, and the 14 pixels go to the other rows.
void TFrmMinControlBar::ShowOver(QWidget *fullScreenWindow, bool positionBar) {
  (void)fullScreenWindow; // the bar was made its child: it is transient for it
  TrackBar->setVisible(positionBar);
  show();
  FormShow();
  raise();
}

void TFrmMinControlBar::HideBar() {
  hide();
}

void TFrmMinControlBar::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  FormShow();
}

// The parent's screen comes first, so the bar follows the full-screen window to its monitor. The
// fixed rectangle still gives ShowEdgeOnly a usable place when no screen is known.
QRect TFrmMinControlBar::Monitor() const {
  QScreen *s = parentWidget() ? parentWidget()->screen() : screen();
  return s ? s->geometry() : QRect(0, 0, 1280, 1024);
}

void TFrmMinControlBar::FormShow() {
  // As wide as the monitor, at its bottom edge.
  ShowEdgeOnly(m_hideForm->HideForm().Hidden());
}

void TFrmMinControlBar::ShowEdgeOnly(bool edgeOnly) {
  // The window manager keeps windows on the screen and re-places one that
  // is resized there: the bar stays where it is, and hidden it lets the
  // pointer and the eye reach only EdgeSpace lines at the bottom edge.
  const QRect mon = Monitor();
  // On a 1920x1080 monitor whose left edge is at 1920 and top at 0, this gives left 1920, top
  // 1017, width 1920 and height 63.
  const QRect place(mon.left(), mon.top() + mon.height() - kBarHeight, mon.width(), kBarHeight);
  // An unchanged place sends no request to the window manager. SetBounds marks the move as the
  // program's own, so the host does not take it for a drag.
  if (geometry() != place)
    m_hideForm->SetBounds(place);
  if (edgeOnly) {
    const int edge = m_hideForm->HideForm().EdgeSpace();
    setMask(QRegion(0, kBarHeight - edge, mon.width(), edge));
  } else {
    clearMask();
  }
}

// The mask itself is the state, so there is no separate flag to keep in step with ShowEdgeOnly.
bool TFrmMinControlBar::EdgeOnly() const {
  return !mask().isEmpty();
}

// Reached when the child under the pointer leaves the wheel event unhandled. The vertical delta is
// in eighths of a degree, 120 for a usual wheel notch.
void TFrmMinControlBar::wheelEvent(QWheelEvent *event) {
  m_session.WheelVolume(event->angleDelta().y());
  event->accept();
}

// The bar seeks as the main one does, with its own width.
void TFrmMinControlBar::TrackBarMouseDown(int) {
  m_session.TrackPress();
}

void TFrmMinControlBar::TrackBarChange(int position) {
  m_session.TrackChange(position);
}

// The pixel position means something only together with the present width: 960 is the middle of a
// bar 1920 wide.
void TFrmMinControlBar::TrackBarMouseUp(int x) {
  m_session.TrackRelease(x, TrackBar->width());
}

void TFrmMinControlBar::TrackBarMouseMove(int x) {
  m_session.TrackHover(x, TrackBar->width());
}

void TFrmMinControlBar::tbVolumeChange(int position) {
  m_session.SetVolume(position);
}

// Pairs with tbVolumeMouseUp, which gives the status line back when the button is released.
void TFrmMinControlBar::tbVolumeMouseDown(int) {
  m_session.HoldStatus(); // the volume shows while the user drags
}

void TFrmMinControlBar::tbVolumeMouseUp(int) {
  m_session.RestoreStatus();
}
