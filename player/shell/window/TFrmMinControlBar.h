// The mini control bar of full screen ("控制栏"): a frameless strip as wide
// as the screen, docked at the bottom edge, hidden there down to one line
// and shown when the pointer touches it. Its buttons are the main window's
// actions; its labels and bars show what the player's session tells, and
// its bars and wheel go to the session as the main window's do.
#pragma once

#include <QWidget>

class QLabel;
class QToolBar;
class TKxHideFormHost;
class TPlayerSession;
class TTrackBar;

class TFrmMinControlBar final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TFrmMinControlBar)

public:
  // actions holds the action list (each button finds its action by name).
  TFrmMinControlBar(const QObject &actions, TPlayerSession &session, QWidget *parent = nullptr);
  ~TFrmMinControlBar() override;

  TKxHideFormHost &HideForm() { return *m_hideForm; }
  // Shown over a full-screen window: the bar belongs to it, so it stays above
  // it whichever has the focus.
  void ShowOver(QWidget *fullScreenWindow, bool positionBar);
  void HideBar();
  // Hidden at the edge: only its edge line shows.
  bool EdgeOnly() const;

  QLabel *lblInfoInfo = nullptr, *lblInfoRecSize = nullptr, *lblInfoFileName = nullptr,
         *lblInfoCurTime = nullptr, *lblInfoSpliter = nullptr, *lblInfoTotalTime = nullptr;
  TTrackBar *TrackBar = nullptr, *tbVolume = nullptr;
  QToolBar *tbControl = nullptr;

protected:
  void showEvent(QShowEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

private slots:
  void FormShow();
  void TrackBarMouseDown(int x);
  void TrackBarChange(int position);
  void TrackBarMouseUp(int x);
  void TrackBarMouseMove(int x);
  void tbVolumeChange(int position);
  void tbVolumeMouseDown(int x);
  void tbVolumeMouseUp(int x);

private:
  static constexpr int kBarHeight = 63;
  QRect Monitor() const;
  // Hidden: only EdgeSpace lines at the bottom edge; shown: the whole bar.
  void ShowEdgeOnly(bool edgeOnly);

  void BindSession();
  void ShowRecordSize(const QString &text);

  TPlayerSession &m_session;
  TKxHideFormHost *m_hideForm = nullptr;
};
