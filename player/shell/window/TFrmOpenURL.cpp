/*
 * Lets the user type or pick a network address and keeps the accepted ones in memory. Both buttons
 * end in done(), which updates the history and the list before the base class closes the dialog.
 * Url() stays readable after closing, because the text lives in the combo box.
 */
#include "TFrmOpenURL.h"

#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "WindowRules.h"

TFrmOpenURL::TFrmOpenURL(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FrmOpenURL"));
  setWindowTitle(QStringLiteral("打开URL"));
  auto *box = new QVBoxLayout(this);
  auto *label = new QLabel(QStringLiteral("输入要播放的媒体文件网络URL："), this);
  box->addWidget(label);
  cmbURL = new QComboBox(this);
  cmbURL->setObjectName(QStringLiteral("cmbURL"));
  cmbURL->setEditable(true);
  cmbURL->setInsertPolicy(QComboBox::NoInsert); // the close rule fills the list
  // An address typed in other case is another address: completion never
  // swaps it for a history entry.
  cmbURL->completer()->setCaseSensitivity(Qt::CaseSensitive);
  cmbURL->setMinimumWidth(360);
  cmbURL->setAccessibleName(label->text());
  label->setBuddy(cmbURL);
  box->addWidget(cmbURL);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOK = new QPushButton(QStringLiteral("确定"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("取消"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  box->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TFrmOpenURL::Url() const {
  return cmbURL->currentText().trimmed();
}

// A changed size is the sign that a new address went to the front of the history, and it is then
// copied into the list. Inserting into an empty combo box makes the new item current and replaces
// the edit text, so the typed text is put back.
void TFrmOpenURL::done(int result) {
  const QString typed = cmbURL->currentText();
  const qsizetype before = m_history.size();
  AddUrlToHistory(m_history, typed, result == QDialog::Accepted);
  if (m_history.size() != before) {
    cmbURL->insertItem(0, m_history.first());
    cmbURL->setEditText(typed); // the caller reads the text as typed
  }
  QDialog::done(result);
}

// An owner frame of 800x600 at (100, 100) and a dialog of 400x150 put the dialog at (300, 325).
void TFrmOpenURL::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Centred on the main window.
  if (QWidget *owner = parentWidget())
    move(owner->frameGeometry().center() - rect().center());
  cmbURL->setFocus();
  // With the old text selected, the first key typed replaces it.
  cmbURL->lineEdit()->selectAll();
}
