// The skin menu manager: the submenu "更换皮肤" holds one checkable item per
// skin of the skins folder; a click applies that skin and keeps the choice.
// The skin chosen last is applied as the menu is made, before the window
// first shows.
#pragma once

#include <QObject>
#include <memory>

class QMenu;
class TNewSkin;
class TStyleSheetSkin;

class TSkinMenu final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSkinMenu)

public:
  // folder is the skins folder (ending in "/").
  TSkinMenu(QMenu &menu, const QString &folder, QObject *parent = nullptr);
  ~TSkinMenu() override;

  // A skin is applied (the minimal interface then keeps menu and caption).
  bool SkinActive() const;

private slots:
  void SkinMenuClick();

private:
  bool BuildSkinMenu();
  void LoadSavedSkin();

  QMenu &m_menu;
  std::unique_ptr<TStyleSheetSkin> SkinData1;
  std::unique_ptr<TNewSkin> m_newSkin;
};
