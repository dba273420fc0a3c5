// The new-name editor: edits the name file as text, generates numbered series
// and replaces text in all names.
#pragma once

#include <QDialog>
#include <functional>

#include "UReName.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TFrmEditFileName final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TFrmEditFileName)

public:
  // appFolder: the program folder (ending in "/") holding "NameFile.dat".
  explicit TFrmEditFileName(const QString &appFolder, QWidget *parent = nullptr);

  // Run on every close, after the save question (the rename window reloads
  // its target list there).
  void SetOnClosed(std::function<void()> onClosed) { m_onClosed = std::move(onClosed); }
  // True when the text matches what was last loaded or saved.
  bool NamesSaved() const { return m_namesSaved; }

public slots:
  // Every way of closing goes through the close event (Esc included).
  void reject() override;

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private slots:
  void FormShow();
  // Asks to save unsaved names; false keeps the window open.
  bool FormCloseQuery();
  void btnBuildNameClick();
  void chkNumAsExtClick();
  void btnReplaceStrClick();
  bool btnLoadListClick();
  bool btnSaveListClick();
  void btnCloseClick();
  void memNameListChange();

private:
  void BuildControls();
  void SetNames(const QStringList &names);

  const QString m_appFolder;
  bool m_namesSaved = true;
  TShownNames m_shown; // how the shown lines map back to the name file's
  std::function<void()> m_onClosed;

  QLineEdit *edtPrefix = nullptr;
  QSpinBox *edtStartNum = nullptr;
  QSpinBox *edtEndNum = nullptr;
  QCheckBox *chkNumAsExt = nullptr;
  QSpinBox *edtNumLen = nullptr;
  QPushButton *btnBuildName = nullptr;
  QPushButton *btnReplaceStr = nullptr;
  QLineEdit *edtOldStr = nullptr;
  QLineEdit *edtNewStr = nullptr;
  QPlainTextEdit *memNameList = nullptr;
  QPushButton *btnLoadList = nullptr;
  QPushButton *btnSaveList = nullptr;
  QPushButton *btnClose = nullptr;
};
