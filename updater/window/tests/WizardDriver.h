// Drives the update wizard in tests: finds its controls by name, answers its
// message boxes and makes the archives and App.ini files the cases need.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QMessageBox>
#include <QPair>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "TFrmUpdexa.h"

namespace wizardtest {

// Answers every message box shown while it lives: records title and text,
// then clicks the next queued answer (OK or No when the queue is empty).
class TBoxAnswerer : public QObject {
public:
  explicit TBoxAnswerer(QList<QMessageBox::StandardButton> answers = {});
  QStringList Titles, Texts;
  QList<QMessageBox::Icon> Icons;
  void Queue(QMessageBox::StandardButton answer) { FAnswers << answer; }

private:
  void Poll();
  QList<QMessageBox::StandardButton> FAnswers;
  QTimer FTimer;
};

// The wizard over an Updexa folder, with its controls at hand.
class TWizard {
public:
  explicit TWizard(const QString &appFolder);
  ~TWizard();
  TFrmUpdexa &Form() { return *FForm; }
  bool Closed() const { return !FForm->isVisible(); }

  template <class T> T *Find(const char *name) const {
    return FForm->findChild<T *>(QString::fromLatin1(name));
  }
  QPushButton *Next() const { return Find<QPushButton>("btnNext"); }
  QPushButton *Pre() const { return Find<QPushButton>("btnPre"); }
  QTabWidget *Pages() const { return Find<QTabWidget>("PageCtrl"); }
  QTreeWidget *List() const { return Find<QTreeWidget>("lvFileList"); }
  QString Log() const { return Find<QPlainTextEdit>("memUpdateLog")->toPlainText(); }
  QString Status() const { return Find<QStatusBar>("sbInfo")->currentMessage(); }
  int Page() const { return Pages()->currentIndex(); }

  // Picks server row and clicks "下一步" (the check runs inside the click).
  void CheckServer(int row = 0);
  void ClickNext() { Next()->click(); }
  // Row texts (five columns) and state image of the file list.
  QStringList Row(int row) const;
  int RowImage(int row) const;
  // The row whose first column is fileName, or -1.
  int RowOf(const QString &fileName) const;

private:
  std::unique_ptr<TFrmUpdexa> FForm;
};

// A zip archive of the given (name, content) entries.
QByteArray MakeZip(const QList<QPair<QString, QByteArray>> &entries);
// Writes an App.ini from its lines (UTF-8, CRLF).
bool WriteIni(const QString &file, const QStringList &lines);

} // namespace wizardtest
