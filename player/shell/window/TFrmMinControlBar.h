// The mini control bar of full screen ("控制栏"): a frameless strip as wide
// as the screen, docked at the bottom edge, hidden there down to one line
// and shown when the pointer touches it. Its buttons are the main window's
// actions; its labels and bars follow the main window's.
#pragma once

#include <QWidget>

class QLabel;
class QToolBar;
class QTimer;
class TFrmMain;
class TKxHideFormHost;
class TTrackBar;

class TFrmMinControlBar final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TFrmMinControlBar)

public:
  explicit TFrmMinControlBar(TFrmMain *main, QWidget *parent = nullptr);
  ~TFrmMinControlBar() override;

  TKxHideFormHost &HideForm() { return *m_hideForm; }
  // Shown over a full-screen window: the bar belongs to it, so it stays above
  // it whichever has the focus.
  void ShowOver(QWidget *fullScreenWindow, bool positionBar);
  void HideBar();
  // Hidden at the edge: only its edge line shows.
  bool EdgeOnly() const;

  QLabel *lblInfoInfo = nullptr, *lblInfoFileName = nullptr, *lblInfoCurTime = nullptr,
         *lblInfoSpliter = nullptr, *lblInfoTotalTime = nullptr;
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
  void FollowMain();

private:
  static constexpr int kBarHeight = 63;
  QRect Monitor() const;
  // Hidden: only EdgeSpace lines at the bottom edge; shown: the whole bar.
  void ShowEdgeOnly(bool edgeOnly);

  TFrmMain *m_main;
  TKxHideFormHost *m_hideForm = nullptr;
  QTimer *m_follow = nullptr;
  QString m_savedStatus;
};
