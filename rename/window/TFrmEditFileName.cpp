/*
 * Edits the name file as plain text in a modal dialog, one name per line. Loading and building a
 * numbered series both fill the text box through SetNames, and saving turns the text back into
 * file names with m_shown. The m_namesSaved flag ties the parts together: a change to the text
 * clears it, while a successful load or save sets it again afterwards. Closing by button, Esc or
 * title bar ends in closeEvent, which asks about unsaved names and then runs the owner's callback.
 */
#include "TFrmEditFileName.h"

#include "ReNameWidgets.h"
#include "UPublic.h"
#include "UReName.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

namespace {

// The range goes in before the value, because a spin box clamps a new value to the range it has at
// that moment.
QSpinBox *MakeNumber(QWidget *parent, const char *name, int min, int max, int value) {
  auto *s = new QSpinBox(parent);
  s->setObjectName(QLatin1String(name));
  s->setRange(min, max);
  s->setValue(value);
  s->setGroupSeparatorShown(true);
  return s;
}

} // namespace

TFrmEditFileName::TFrmEditFileName(const QString &appFolder, QWidget *parent)
    : QDialog(parent), m_appFolder(appFolder) {
  setObjectName(QStringLiteral("FrmEditFileName"));
  setWindowTitle(QStringLiteral("编辑文件名"));
  // CustomizeWindowHint switches off the default title bar set, so only the hints listed here
  // appear and there is no maximise button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  BuildControls();
  // The size must be set before centring, since CenterOnScreen subtracts the centre of the
  // window's own rect. For 340 x 338 that centre is (169, 168), so a screen centre of (959, 519)
  // puts the window at (790, 351).
  setFixedSize(340, 338);
  CenterOnScreen(this);

  connect(btnBuildName, &QPushButton::clicked, this, &TFrmEditFileName::btnBuildNameClick);
  connect(chkNumAsExt, &QCheckBox::toggled, this, &TFrmEditFileName::chkNumAsExtClick);
  connect(btnReplaceStr, &QPushButton::clicked, this, &TFrmEditFileName::btnReplaceStrClick);
  connect(btnLoadList, &QPushButton::clicked, this, &TFrmEditFileName::btnLoadListClick);
  connect(btnSaveList, &QPushButton::clicked, this, &TFrmEditFileName::btnSaveListClick);
  connect(btnClose, &QPushButton::clicked, this, &TFrmEditFileName::btnCloseClick);
  connect(memNameList, &QPlainTextEdit::textChanged, this, &TFrmEditFileName::memNameListChange);
}

void TFrmEditFileName::BuildControls() {
  edtPrefix = new QLineEdit(this);
  edtPrefix->setObjectName(QStringLiteral("edtPrefix"));
  // Both ends accept the full int range, negative numbers included. A wrong order or too long a
  // series is not stopped here but reported by BuildNameSeries.
  edtStartNum = MakeNumber(this, "edtStartNum", INT_MIN, INT_MAX, 1);
  edtEndNum = MakeNumber(this, "edtEndNum", INT_MIN, INT_MAX, 10);
  chkNumAsExt = new QCheckBox(QStringLiteral("数字作后缀位数："), this);
  chkNumAsExt->setObjectName(QStringLiteral("chkNumAsExt"));
  edtNumLen = MakeNumber(this, "edtNumLen", 0, 18, 3);
  // Matches the unticked box at the start; from then on chkNumAsExtClick keeps the two in step.
  edtNumLen->setEnabled(false);
  auto *sample = new QLabel(QStringLiteral("(数字的形式是001)"), this);
  sample->setStyleSheet(QStringLiteral("color: red;"));
  btnBuildName = MakeButton(this, "btnBuildName", QStringLiteral("生成名字"));

  auto *top = new QGridLayout;
  top->addWidget(new QLabel(QStringLiteral("批量命名："), this), 0, 0);
  top->addWidget(edtPrefix, 0, 1, 1, 3);
  top->addWidget(new QLabel(QStringLiteral("+ 数字从"), this), 1, 0);
  top->addWidget(edtStartNum, 1, 1);
  top->addWidget(new QLabel(QStringLiteral("到"), this), 1, 2);
  top->addWidget(edtEndNum, 1, 3);
  top->addWidget(chkNumAsExt, 2, 0, 1, 2);
  top->addWidget(edtNumLen, 2, 2, 1, 2);
  top->addWidget(sample, 3, 0, 1, 2);
  top->addWidget(btnBuildName, 3, 2, 1, 2);

  btnReplaceStr = MakeButton(this, "btnReplaceStr", QStringLiteral("替换字符"));
  edtOldStr = new QLineEdit(this);
  edtOldStr->setObjectName(QStringLiteral("edtOldStr"));
  edtNewStr = new QLineEdit(this);
  edtNewStr->setObjectName(QStringLiteral("edtNewStr"));
  auto *replace = new QHBoxLayout;
  replace->addWidget(btnReplaceStr);
  replace->addWidget(new QLabel(QStringLiteral("原"), this));
  replace->addWidget(edtOldStr);
  replace->addWidget(new QLabel(QStringLiteral("替换为"), this));
  replace->addWidget(edtNewStr);

  memNameList = new QPlainTextEdit(this);
  memNameList->setObjectName(QStringLiteral("memNameList"));
  memNameList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memNameList->setLineWrapMode(QPlainTextEdit::NoWrap);

  btnLoadList = MakeButton(this, "btnLoadList", QStringLiteral("加载"));
  btnSaveList = MakeButton(this, "btnSaveList", QStringLiteral("保存"));
  btnClose = MakeButton(this, "btnClose", QStringLiteral("关闭"));
  btnClose->setAutoDefault(false);
  auto *bottom = new QHBoxLayout;
  bottom->addStretch();
  // QDialog makes its push buttons auto-default, so Enter in a field could press one. These three
  // are taken out of that, which leaves only the build and replace buttons as candidates.
  for (QPushButton *b : {btnLoadList, btnSaveList, btnClose}) {
    b->setAutoDefault(false);
    bottom->addWidget(b);
  }

  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(replace);
  layout->addWidget(memNameList, 1);
  layout->addLayout(bottom);
}

void TFrmEditFileName::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormShow();
}

void TFrmEditFileName::FormShow() {
  // Before the first save there is no name file: start from an empty text
  // rather than an error.
  if (!EntryExists(NameFilePath(m_appFolder)))
    memNameList->clear();
  else
    btnLoadListClick();
  // Has to come last: changing the text fires textChanged, and memNameListChange answers that by
  // clearing the flag.
  m_namesSaved = true;
}

// Reads into a local list first, so a failed read leaves the text and the flag as they were.
bool TFrmEditFileName::btnLoadListClick() {
  const QString file = NameFilePath(m_appFolder);
  QStringList lines;
  if (!ReadNameFile(file, lines)) {
    QMessageBox::critical(this, QStringLiteral("错误"),
                          QStringLiteral("无法打开文件“%1”。").arg(file));
    return false;
  }
  SetNames(lines);
  m_namesSaved = true;
  return true;
}

// The box holds the shown form of the names, so each save splits the text into lines and lets
// m_shown map them back. The result matters to FormCloseQuery, which keeps the window open on
// false.
bool TFrmEditFileName::btnSaveListClick() {
  const QString file = NameFilePath(m_appFolder);
  if (!SaveNameFile(file, m_shown.Back(SplitNameLines(memNameList->toPlainText())))) {
    QMessageBox::critical(this, QStringLiteral("错误"),
                          QStringLiteral("无法保存文件“%1”。").arg(file));
    return false;
  }
  m_namesSaved = true;
  return true;
}

void TFrmEditFileName::memNameListChange() {
  m_namesSaved = false;
}

void TFrmEditFileName::btnCloseClick() {
  close();
}

// QDialog's own reject() would not ask about unsaved names; close() leads to closeEvent, which
// does.
void TFrmEditFileName::reject() {
  close();
}

// The conditions run in order: saved text skips the question, and answering No skips the save.
// Only Yes followed by a failed save returns false.
bool TFrmEditFileName::FormCloseQuery() {
  if (!m_namesSaved &&
      QMessageBox::question(
          this, QStringLiteral("确认"), QStringLiteral("您还未保存新文件名称，是否保存？"),
          QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes &&
      !btnSaveListClick())
    return false; // the save failed: closing now would drop the user's names
  // Runs after the save, so a callback that reads the name file finds the new names. It also runs
  // after No, and an unset callback is skipped because calling an empty std::function throws.
  if (m_onClosed)
    m_onClosed();
  return true;
}

void TFrmEditFileName::closeEvent(QCloseEvent *event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  event->accept();
  // Ends the exec() loop. The base class is called directly, as this class's reject() would only
  // call close() again.
  QDialog::done(QDialog::Rejected);
}

void TFrmEditFileName::chkNumAsExtClick() {
  edtNumLen->setEnabled(chkNumAsExt->isChecked());
}

// The old text is cleared before the range is checked, so a refused series leaves the box empty.
// The width is 0 while the box is unticked, whatever edtNumLen shows; with the starting values,
// ticking it passes 3.
void TFrmEditFileName::btnBuildNameClick() {
  memNameList->clear();
  QStringList names;
  const int width = chkNumAsExt->isChecked() ? edtNumLen->value() : 0;
  switch (
      BuildNameSeries(edtPrefix->text(), edtStartNum->value(), edtEndNum->value(), width, names)) {
  case TSeriesResult::LastBelowFirst:
    QMessageBox::information(this, QStringLiteral("批量重命名"),
                             QStringLiteral("数字起始位数字有误"));
    return;
  case TSeriesResult::TooMany:
    QMessageBox::information(
        this, QStringLiteral("批量重命名"),
        QStringLiteral("数字范围过大：一次最多生成 %1 个名字").arg(kMaxSeriesNames));
    return;
  case TSeriesResult::Ok:
    SetNames(names);
    return;
  }
}

// Works on the text as shown, in one pass over all lines, and leaves it alone when there is
// nothing to look for. Putting the result back counts as an edit, so the names become unsaved.
void TFrmEditFileName::btnReplaceStrClick() {
  if (edtOldStr->text().isEmpty())
    return;
  QString text = memNameList->toPlainText();
  ReplaceEvery(text, edtOldStr->text(), edtNewStr->text());
  memNameList->setPlainText(text);
}

// Lists of names enter the box here so that m_shown knows the lines Back() will later have to map
// on a save.
void TFrmEditFileName::SetNames(const QStringList &names) {
  memNameList->setPlainText(m_shown.Show(names).join(u'\n'));
}
