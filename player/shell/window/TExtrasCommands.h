// The main window's commands for the playback rate, the A-B repeat, frame
// steps, the sound and subtitle sync, the chapters and the picture's shape
// and turn: actions of the window's action list
// (its direct children, found by name), items at the end of the 【播放】 menu,
// a label in the info bar and the A-B range drawn over the position bar.
// The handlers call the session's TPlaybackExtras.
#pragma once

#include <QList>
#include <QObject>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSlider;
class QWidget;
class TPlaybackExtras;
class TTrackRange;

class TExtrasCommands final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TExtrasCommands)

public:
  struct TPlaces {
    QWidget *Window;      // owns the actions (the action list)
    QMenu *PlayMenu;      // 【播放】: the items go at its end
    QWidget *InfoBar;     // its layout gets the label
    QSlider *PositionBar; // the A-B range is drawn over it
    QMenu *VideoMenu;     // the video's context menu: the chapters go at its end
  };
  TExtrasCommands(const TPlaces &places, TPlaybackExtras &extras);

  // A key that reached the window's key map from a window of its own (full
  // screen, the mini bar): runs the command whose shortcut it is; false when
  // none is.
  bool KeyDown(int key, Qt::KeyboardModifiers modifiers);

private:
  QAction *AddAction(const char *name, const char *caption, const char *shortcut);
  void BuildRateMenu(QMenu &menu);
  QMenu *BuildSyncMenu(QMenu &into, const char *name, const char *caption, const char *earlier,
                       const char *later, const char *reset, const char *earlierKey,
                       const char *laterKey);
  // "画面比例" and "画面旋转", in 【播放】 and the video's context menu.
  void BuildPictureMenus(QMenu &play, QMenu &video);
  void ShowChanges();
  void ListChapters();
  void ShowFileInfo();
  void Refuse(const QString &text);

  TPlaces m_places;
  TPlaybackExtras &m_extras;
  QList<QAction *> m_actions;
  QActionGroup *m_rates = nullptr;
  QActionGroup *m_aspects = nullptr;
  QLabel *m_info = nullptr;
  QMenu *m_chapters = nullptr;
  TTrackRange *m_range = nullptr;
};
