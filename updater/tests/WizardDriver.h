// Drives the update wizard in tests: finds its controls by name, answers its
// message boxes and makes the archives and App.ini files the cases need.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <thread>

#include "TFrmUpdexa.h"

namespace wizardtest {

// Answers every message box shown while it lives: records title and text,
// then clicks the next queued answer (OK or No when the queue is empty).
class TBoxAnswerer : public QObject {
public:
  explicit TBoxAnswerer(QList<QMessageBox::StandardButton> answers = {});
  QStringList Titles, Texts;
  QList<QMessageBox::Icon> Icons;
  void Queue(QMessageBox::StandardButton answer) { m_answers << answer; }

private:
  void Poll();
  QList<QMessageBox::StandardButton> m_answers;
  QTimer m_timer;
};

// The wizard over an Updexa folder, with its controls at hand.
class TWizard {
public:
  explicit TWizard(const QString &appFolder);
  ~TWizard();
  TFrmUpdexa &Form() { return *m_form; }
  bool Closed() const { return !m_form->isVisible(); }

  template <class T> T *Find(const char *name) const {
    return m_form->findChild<T *>(QString::fromLatin1(name));
  }
  QPushButton *Next() const { return Find<QPushButton>("btnNext"); }
  QPushButton *Pre() const { return Find<QPushButton>("btnPre"); }
  QTabWidget *Pages() const { return Find<QTabWidget>("PageCtrl"); }
  QTreeWidget *List() const { return Find<QTreeWidget>("lvFileList"); }
  QString Log() const { return Find<QPlainTextEdit>("memUpdateLog")->toPlainText(); }
  QString Status() const { return Find<QStatusBar>("sbInfo")->currentMessage(); }
  int Page() const { return Pages()->currentIndex(); }

  // Picks server row and clicks "下一步"; returns once the check has ended.
  void CheckServer(int row = 0);
  // Clicks the forward button; returns once the step it started has ended.
  void ClickNext();
  // Waits (running the event loop) until no step runs.
  bool StepEnded(int timeoutMs = 60000);
  // Row texts (five columns) and state image of the file list.
  QStringList Row(int row) const;
  int RowImage(int row) const;
  // The row whose first column is fileName, or -1.
  int RowOf(const QString &fileName) const;

private:
  std::unique_ptr<TFrmUpdexa> m_form;
};

// A small HTTP server on its own thread that serves fixed files, some of
// them slowly (a block every few milliseconds), so a test can act while a
// transfer runs. Real sockets on 127.0.0.1; answers 404 for unknown paths.
class TTrickleServer {
public:
  TTrickleServer();
  ~TTrickleServer();
  bool Start();
  QString Url() const; // "http://127.0.0.1:<port>/"
  // Serves bytes at path (no leading "/"); slow ones send blockSize bytes
  // every delayMs.
  void Put(const QString &path, const QByteArray &bytes, bool slow = false);
  int blockSize = 16 * 1024;
  int delayMs = 20;
  // Requests seen per path, and bytes of bodies sent in all.
  int Requests(const QString &path) const;
  qint64 BytesSent() const;

private:
  struct TState;
  std::unique_ptr<TState> m_state;
};

// Writes an App.ini from its lines (UTF-8, CRLF).
bool WriteIni(const QString &file, const QStringList &lines);

} // namespace wizardtest
