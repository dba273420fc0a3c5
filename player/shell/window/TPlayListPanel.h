// The playlist panel beside the video ("播放列表"): its toolbar (add, delete,
// the play-mode menu), the list view with its context menu, shown and
// hidden by "播放列表(&L)" and by a double-click on the size bar. The
// playlist commands act on the view's selection and ask the player's
// session; what the session tells comes back to the view.
#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>

namespace Ui {
class TPlayListPanel;
}
class QAction;
class QActionGroup;
class QMenu;
class QSplitter;
class TPlayerSession;

class TPlayListPanel final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TPlayListPanel)

public:
  explicit TPlayListPanel(QWidget *parent = nullptr);
  ~TPlayListPanel() override;

  // The session, the owner of the action list (each command finds its
  // action by name) and the main menu's play-mode submenu, filled here. The
  // panel sits in a splitter.
  void Bind(TPlayerSession &session, const QObject &actions, QMenu &modeMenu);
  bool PlayListOpen() const;
  // The media files chosen in the open dialog, by their real names; the
  // dialog starts where the session says and tells it where it ended.
  static QStringList ChooseMediaFiles(QWidget *parent, TPlayerSession &session);

public slots:
  void ShowPlayList(bool open);
  void actPlayPLExecute();
  void actPLPlayFileExecute();
  void actPLDelFileExecute();
  void actPLClearExecute();
  void actPLOpenDirExecute();
  void actPLSaveExecute();
  void actPLLoadExecute();
  void actPLPrevExecute();
  void actPLNextExecute();
  void actPLPlayModeExecute();
  void tbPlControlAddClick();
  void PopupMenuPL2Popup();
  void lvPLDragDrop(int from, int target);
  void lvPLDoubleClick();
  void SizePanelPlayListResize();

protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QAction *Action(const char *name) const;
  QString ListDialogFolder() const;
  void BuildModeMenus(QMenu &modeMenu);
  void BindSession();
  void SetPlayListCommands(bool loading);

  std::unique_ptr<Ui::TPlayListPanel> ui;
  TPlayerSession *m_session = nullptr;
  const QObject *m_actions = nullptr;
  QSplitter *m_splitter = nullptr;
  QMenu *PopupMenuPL2 = nullptr, *PopupMenuPlayMode = nullptr;
  QActionGroup *m_modeGroupMain = nullptr, *m_modeGroupPopup = nullptr;
  int m_playListWidth = 204;
};
