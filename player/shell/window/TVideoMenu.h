// The context menu of the window and the video ("PopupMenuVideo"): the
// action list's play, list, capture and view commands, a stop item with a
// caption of its own that follows the stop command, the exit item shown in
// full screen and in the minimal interface, and the open medium's audio
// tracks and subtitles, listed afresh each time the menu opens.
#pragma once

#include <QMenu>

class TPlaybackGraph;

class TVideoMenu final : public QMenu {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TVideoMenu)

public:
  // actions holds the action list (each item finds its action by name);
  // graph is the medium's, for its tracks.
  TVideoMenu(const QObject &actions, TPlaybackGraph &graph, QWidget *parent);

  // The items' states before the menu opens (PopupMenuVideoPopup).
  void Prepare(const QString &currentFile);

private:
  QAction *Action(const char *name) const;
  void AddTrackMenus(TPlaybackGraph &graph);

  const QObject &m_actions;
  QAction *PopupMenuVideoExit = nullptr;
};
