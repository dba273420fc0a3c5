/*
 * Fills a menu with the skin names that TNewSkin reads from a folder and marks the one in use.
 * Construction sets the folder, builds the items and then restores the saved skin, in that order,
 * because each step needs the one before.
 */
#include "TSkinMenu.h"

#include <QAction>
#include <QMenu>

#include "TNewSkin.h"
#include "TStyleSheetSkin.h"

TSkinMenu::TSkinMenu(QMenu &menu, const QString &folder, QObject *parent)
    : QObject(parent), m_menu(menu), SkinData1(std::make_unique<TStyleSheetSkin>()),
      m_newSkin(std::make_unique<TNewSkin>(*SkinData1)) {
  m_newSkin->SetSkinPath(folder);
  BuildSkinMenu();
  LoadSavedSkin();
}

TSkinMenu::~TSkinMenu() = default;

bool TSkinMenu::SkinActive() const {
  return SkinData1->Active();
}

bool TSkinMenu::BuildSkinMenu() {
  m_menu.clear();
  // The menu is already cleared, so a failed read leaves it empty and the restore then finds
  // nothing to mark.
  if (!m_newSkin->ReadSkinList())
    return false;
  for (const QString &name : m_newSkin->SkinNames()) {
    QAction *item = m_menu.addAction(name);
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, &TSkinMenu::SkinMenuClick);
  }
  return true;
}

void TSkinMenu::SkinMenuClick() {
  auto *item = qobject_cast<QAction *>(sender());
  if (!item)
    return;
  // The click has already flipped the clicked item, so a second click on the current skin would
  // unmark it; this loop sets every mark anew.
  for (QAction *sibling : m_menu.actions())
    sibling->setChecked(sibling == item);
  m_newSkin->ChooseSkin(item->text());
}

void TSkinMenu::LoadSavedSkin() {
  const QString marked = m_newSkin->LoadSavedSkin();
  // The first item of the stored name carries the mark.
  bool found = false;
  for (QAction *item : m_menu.actions()) {
    const bool mark = !found && !marked.isEmpty() && item->text() == marked;
    item->setChecked(mark);
    found = found || mark;
  }
}
