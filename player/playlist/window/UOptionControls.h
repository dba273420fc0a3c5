// The named controls the options dialog's pages are made of: each gets
// the object name the dialog's tests and handlers find it by.
#pragma once

#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace optionui {

QCheckBox *Check(const QString &name, const QString &text, QWidget *parent);
// Never the dialog's default button (Enter stays with 确定).
QPushButton *Button(const QString &name, const QString &text, QWidget *parent);
QLineEdit *Edit(const QString &name, QWidget *parent);
// A pick-only list with a label the screen reader announces with it.
QComboBox *Combo(const QString &name, const QString &caption, QWidget *parent);
// A label that gives buddy the focus by its mnemonic.
QLabel *Label(const QString &text, QWidget *buddy, QWidget *parent);
// The drop-down as wide as the widest item, so long descriptions can be read.
void FitDropDown(QComboBox *combo);

} // namespace optionui
