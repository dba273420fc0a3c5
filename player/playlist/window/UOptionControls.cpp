/*
 * Creates option page widgets with their name and fixed behaviour already set. The parent passed
 * in owns them, so callers do not delete them.
 */
#include "UOptionControls.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace optionui {

QCheckBox *Check(const QString &name, const QString &text, QWidget *parent) {
  auto *c = new QCheckBox(text, parent);
  c->setObjectName(name);
  return c;
}

QPushButton *Button(const QString &name, const QString &text, QWidget *parent) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

QLineEdit *Edit(const QString &name, QWidget *parent) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

QComboBox *Combo(const QString &name, const QString &caption, QWidget *parent) {
  auto *c = new QComboBox(parent);
  c->setObjectName(name);
  c->setEditable(false);
  c->setAccessibleName(caption);
  // The closed box is sized for twelve characters and an icon, not for its items, so a long entry
  // cannot stretch the page.
  c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  c->setMinimumContentsLength(12);
  return c;
}

QLabel *Label(const QString &text, QWidget *buddy, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  l->setBuddy(buddy);
  return l;
}

// Measures the items present at the call, so it belongs after the box is filled. A widest text of
// 200 pixels gives a list at least 232 wide; an empty box gives 32.
void FitDropDown(QComboBox *combo) {
  const QFontMetrics fm(combo->font());
  int widest = 0;
  for (int i = 0; i < combo->count(); ++i)
    widest = std::max(widest, fm.horizontalAdvance(combo->itemText(i)));
  combo->view()->setMinimumWidth(widest + 32);
  combo->setToolTip(combo->currentText());
}

} // namespace optionui
