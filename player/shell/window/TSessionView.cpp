/*
 * Connects the player session to the main window's widgets once, in the constructor; after that
 * everything runs by signal. Session signals set titles, labels, bars and action states, while the
 * window modes report full-screen changes back so that the session can apply the fitting
 * stay-on-top mode. Requests for full screen and the minimal interface go through the same
 * checkable actions the user clicks, so marks and handlers stay in step. Changes of the picture
 * from three sources are merged into one PictureChanged signal.
 */
#include "TSessionView.h"
#include "ui_TFrmMain.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QLabel>
#include <QToolTip>

#include "TMediaGraph.h"
#include "TPlayerSession.h"
#include "TTrackBar.h"
#include "TWindowModes.h"

// Every pointer in parts is used without a test, so all five must be set. The lambdas keep raw
// pointers to the widgets.
TSessionView::TSessionView(const TParts &parts, TPlayerSession &s) : QObject(parts.Window) {
  QMainWindow *w = parts.Window;
  Ui::TFrmMain *u = parts.Ui;
  TTrackBar *volume = parts.Volume;
  connect(&s, &TPlayerSession::TitleChanged, w, &QWidget::setWindowTitle);
  connect(&s, &TPlayerSession::FileNameChanged, u->lblInfoFileName, &QLabel::setText);
  connect(&s, &TPlayerSession::StatusChanged, u->lblInfoInfo, &QLabel::setText);
  connect(&s, &TPlayerSession::RecordSizeChanged, this, [u](const QString &text) {
    u->lblInfoRecSize->setText(text);
    u->lblInfoRecSize->setVisible(!text.isEmpty());
  });
  connect(&s, &TPlayerSession::CurrentTimeChanged, u->lblInfoCurTime, &QLabel::setText);
  connect(&s, &TPlayerSession::TotalTimeChanged, u->lblInfoTotalTime, &QLabel::setText);
  // The range has to arrive before a position that needs it: a slider clamps its value, so
  // position 250 sent while the maximum is still 100 would end at 100.
  connect(&s, &TPlayerSession::TrackRangeChanged, this, [u](int maximum, int step) {
    u->TrackBar->setRange(0, maximum);
    u->TrackBar->setTickInterval(step);
  });
  connect(&s, &TPlayerSession::TrackPositionChanged, u->TrackBar, &QSlider::setValue);
  connect(&s, &TPlayerSession::TrackVisibleChanged, u->TrackBar, &QWidget::setVisible);
  connect(&s, &TPlayerSession::TrackHintChanged, this, [u](const QString &text) {
    u->TrackBar->setToolTip(text);
    // A new tooltip text alone does not alter a tip already on screen, so under the pointer it is
    // shown again at once.
    if (u->TrackBar->underMouse())
      QToolTip::showText(QCursor::pos(), text, u->TrackBar);
  });
  connect(&s, &TPlayerSession::PlayActionsChanged, this, [u](const TPlayActions &a) {
    u->actPlayPlay->setEnabled(a.Play);
    u->actPlayPause->setEnabled(a.Pause);
    u->actPlayStop->setEnabled(a.Stop);
  });
  connect(&s, &TPlayerSession::CaptureActionsChanged, this, [u](const TCaptureActions &a) {
    u->actVideoShow->setEnabled(a.Show);
    u->actVideoStart->setEnabled(a.Start);
    u->actVideoStop->setEnabled(a.Stop);
  });
  connect(&s, &TPlayerSession::VolumeChanged, this, [volume](int level, const QString &hint) {
    volume->setValue(level);
    volume->setToolTip(hint);
  });
  connect(&s, &TPlayerSession::TopModeChanged, this, [u](int mode) {
    // A stored mode outside 1..3 checks none of the items.
    for (QAction *a : u->grpViewTop->actions())
      a->setChecked(a->property("Tag").toInt() == mode);
  });
  // The modes and the session's stay-on-top rule.
  connect(&s, &TPlayerSession::StayOnTopRequested, parts.Modes, &TWindowModes::SetStayOnTop);
  connect(parts.Modes, &TWindowModes::FullScreenEntered, &s, [&s] { s.ApplyTopMode(tmNever); });
  // The stored mode is read at the moment of return, so a choice made during full screen counts.
  connect(parts.Modes, &TWindowModes::ReturnedFromFullScreen, &s,
          [&s] { s.ApplyTopMode(s.Settings().TopWindowMode); });
  connect(parts.Modes, &TWindowModes::FullScreenCloseRequested, this, [u] {
    // trigger() flips a checkable action. Setting the mark first makes the flip end at off, which
    // leaves full screen whatever the mark was before.
    u->actViewFullScreen->setChecked(true);
    u->actViewFullScreen->trigger();
  });
  connect(&s, &TPlayerSession::FullScreenRequested, this, [u](bool on) {
    // Comparing first makes a repeated request harmless: asking for on while the mark is on would
    // otherwise flip it to off.
    if (u->actViewFullScreen->isChecked() != on)
      u->actViewFullScreen->trigger();
  });
  connect(u->actViewFullScreen, &QAction::toggled, &s, &TPlayerSession::SetFullScreenMark);
  // Entered anew at every play start: the mark is cleared first, so the
  // bars a start showed (the position bar) are hidden again.
  connect(&s, &TPlayerSession::MinFormRequested, this, [u] {
    u->actViewMinForm->setChecked(false);
    u->actViewMinForm->trigger();
  });
  connect(&s, &TPlayerSession::RepaintRequested, w, qOverload<>(&QWidget::update));
  // The session bus's requests (media keys, desktop widgets).
  connect(&s, &TPlayerSession::ShowNormalRequested, w, [w] {
    w->showNormal();
    w->raise();
    w->activateWindow();
  });
  // The medium's and the live pictures; the snapshot command follows them.
  connect(&s, &TPlayerSession::PictureChanged, this, &TSessionView::PictureChanged);
  connect(parts.Graph, &TMediaGraph::VideoSizeChanged, this, &TSessionView::PictureChanged);
  connect(&s, &TPlayerSession::MediumClosed, this, [u] { u->VideoWindow->ClearFrame(); });
  connect(&s, &TPlayerSession::LiveFrame, this, [this, u](const QImage &frame) {
    // The old picture must be tested before SetFrame replaces it. Only a change between no picture
    // and a picture is told: the first live frame emits, the frames after it do not.
    const bool changed = u->VideoWindow->GrabFrame().isNull() != frame.isNull();
    u->VideoWindow->SetFrame(frame);
    if (changed)
      emit PictureChanged();
  });
  connect(&s, &TPlayerSession::QuitRequested, w, &QWidget::close);
  // Queued, so the emitting call returns before close() runs; a direct call made during a close
  // event would be nested in it.
  connect(&s, &TPlayerSession::CloseReady, w, &QWidget::close, Qt::QueuedConnection);
}
