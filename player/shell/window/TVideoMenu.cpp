/*
 * Builds the context menu from shared actions looked up by name, plus two items of its own that
 * pass their clicks on to the real stop and exit actions. Prepare sets the states that depend on
 * the window's mode and the current file, and has to run before the menu is shown. The track
 * submenus refill themselves from the graph whenever the menu is about to show.
 */
#include "TVideoMenu.h"

#include <QActionGroup>

#include "TPlaybackGraph.h"
#include "TrackItems.h"
#include "WindowRules.h"

TVideoMenu::TVideoMenu(const QObject &actions, TPlaybackGraph &graph, QWidget *parent)
    : QMenu(parent), m_actions(actions) {
  setObjectName(QStringLiteral("PopupMenuVideo"));
  addActions({Action("actPlayPlay"), Action("actPlayPause")});
  // Stop has a caption of its own here; the item follows the action.
  QAction *stop = Action("actPlayStop");
  // A separate action, because a new caption on the shared one would change it wherever that
  // action is shown.
  QAction *popupStop = addAction(QStringLiteral("停止播放/录像/视频"));
  popupStop->setObjectName(QStringLiteral("PopupMenuVideoStop"));
  popupStop->setEnabled(stop->isEnabled());
  connect(popupStop, &QAction::triggered, stop, &QAction::trigger);
  connect(stop, &QAction::changed, popupStop,
          [popupStop, stop] { popupStop->setEnabled(stop->isEnabled()); });
  addAction(Action("actPlayPL"));
  addSeparator();
  addActions({Action("actVideoShow"), Action("actVideoStart")});
  addSeparator();
  addAction(Action("actPlayCapturePic"));
  addSeparator();
  addActions({Action("actViewFullScreen"), Action("actViewMinForm")});
  addSeparator();
  QAction *exit = Action("actFileExit");
  PopupMenuVideoExit = addAction(exit->text());
  PopupMenuVideoExit->setObjectName(QStringLiteral("PopupMenuVideoExit"));
  PopupMenuVideoExit->setVisible(false);
  connect(PopupMenuVideoExit, &QAction::triggered, exit, &QAction::trigger);
  AddTrackMenus(graph);
}

QAction *TVideoMenu::Action(const char *name) const {
  // Only direct children are searched. An unknown name gives null, which the constructor and
  // Prepare do not test for, so the names must match the action list.
  return m_actions.findChild<QAction *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

void TVideoMenu::Prepare(const QString &currentFile) {
  QAction *fullScreen = Action("actViewFullScreen");
  QAction *minForm = Action("actViewMinForm");
  const TVideoPopupState st =
      VideoPopupState(fullScreen->isChecked(), minForm->isChecked(), currentFile);
  PopupMenuVideoExit->setVisible(st.ExitVisible);
  // These are the shared actions, so their enabled state changes in every menu and toolbar that
  // holds them, not just here.
  minForm->setEnabled(st.MinFormEnabled);
  Action("actPlayPL")->setEnabled(st.PlayListEnabled);
  // Without a value here, the full-screen action keeps the state it had.
  if (st.FullScreenEnabled)
    fullScreen->setEnabled(*st.FullScreenEnabled);
}

void TVideoMenu::AddTrackMenus(TPlaybackGraph &graph) {
  addSeparator();
  const struct {
    TTrackKind kind;
    const char *name, *caption;
  } menus[] = {{TTrackKind::Audio, "mnuAudioTrack", "音轨"},
               {TTrackKind::Subtitle, "mnuSubtitle", "字幕"}};
  for (const auto &m : menus) {
    QMenu *menu = addMenu(QString::fromUtf8(m.caption));
    menu->setObjectName(QString::fromLatin1(m.name));
    const TTrackKind kind = m.kind;
    // Tied to the parent menu's opening, not the submenu's: a disabled submenu cannot be opened,
    // so its own signal would never come to enable it.
    connect(this, &QMenu::aboutToShow, menu, [&graph, menu, kind] {
      menu->clear();
      auto *group = new QActionGroup(menu);
      for (const TTrackItem &item : TrackItems(graph, kind)) {
        QAction *a = menu->addAction(item.Text);
        a->setCheckable(true);
        a->setChecked(item.Checked);
        group->addAction(a);
        // Copied, because the item is gone by the time of the click. The graph is held by
        // reference and must outlive the menu.
        const int index = item.Index;
        connect(a, &QAction::triggered, menu,
                [&graph, kind, index] { graph.SelectTrack(kind, index); });
      }
      // A medium without tracks of this kind leaves the submenu visible but greyed.
      menu->setEnabled(!menu->isEmpty());
    });
    menu->setEnabled(false);
  }
}
