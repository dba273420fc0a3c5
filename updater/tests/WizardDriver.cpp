/*
 * Drives the real wizard form from the test's own thread, waiting on its busy flag after each
 * click, while a timer answers message boxes and a socket server on a second thread can feed
 * downloads. An answer has to be queued before the click that raises its box. The two threads
 * share the server's state: the mutex covers the served files and request counts, atomics cover
 * the stop flag and byte total.
 */
#include "WizardDriver.h"

#include <QFile>
#include <QMap>
#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "TestSupport.h"

namespace wizardtest {

TBoxAnswerer::TBoxAnswerer(QList<QMessageBox::StandardButton> answers)
    : m_answers(std::move(answers)) {
  // A modal box runs its own event loop inside the click that raised it, and the timer still fires
  // there, so Poll can release a test blocked in that click.
  connect(&m_timer, &QTimer::timeout, this, &TBoxAnswerer::Poll);
  m_timer.start(20);
}

void TBoxAnswerer::Poll() {
  for (QWidget *w : QApplication::topLevelWidgets()) {
    auto *box = qobject_cast<QMessageBox *>(w);
    if (!box || !box->isVisible())
      continue;
    Titles << box->windowTitle();
    Texts << box->text();
    Icons << box->icon();
    // The queued answer is used up even if the box lacks that button. An OK-only box with an empty
    // queue gets No, finds no such button, and falls back to OK.
    QMessageBox::StandardButton answer =
        m_answers.isEmpty() ? QMessageBox::No : m_answers.takeFirst();
    QAbstractButton *button = box->button(answer);
    if (!button)
      button = box->button(QMessageBox::Ok);
    if (!button)
      button = box->button(QMessageBox::No);
    if (button)
      button->click();
  }
}

TWizard::TWizard(const QString &appFolder) : m_form(std::make_unique<TFrmUpdexa>(appFolder)) {
  m_form->show();
  testsupport::WaitFor([&] { return m_form->isVisible(); }, 2000);
  // The settings are read on the side: the servers are listed after that.
  testsupport::WaitFor([&] { return !m_form->Wizard().Busy(); }, 10000);
}

TWizard::~TWizard() = default;

void TWizard::CheckServer(int row) {
  Find<QListWidget>("lstServer")->setCurrentRow(row);
  ClickNext();
}

void TWizard::ClickNext() {
  Next()->click();
  StepEnded();
}

bool TWizard::StepEnded(int timeoutMs) {
  return testsupport::WaitFor([&] { return !m_form->Wizard().Busy(); }, timeoutMs);
}

QStringList TWizard::Row(int row) const {
  QStringList texts;
  if (QTreeWidgetItem *item = List()->topLevelItem(row))
    for (int c = 0; c < 5; ++c)
      texts << item->text(c);
  return texts;
}

// -1 means there is no such row; a row whose role was never set reads as 0.
int TWizard::RowImage(int row) const {
  QTreeWidgetItem *item = List()->topLevelItem(row);
  return item ? item->data(0, TFrmUpdexa::StateImageRole).toInt() : -1;
}

int TWizard::RowOf(const QString &fileName) const {
  for (int i = 0; i < List()->topLevelItemCount(); ++i)
    if (List()->topLevelItem(i)->text(0) == fileName)
      return i;
  return -1;
}

struct TTrickleServer::TState {
  int Listen = -1;
  int Port = 0;
  std::atomic<bool> Stop{false};
  std::thread Thread;
  mutable std::mutex Lock;
  QMap<QString, QPair<QByteArray, bool>> Files;
  QMap<QString, int> Seen;
  std::atomic<qint64> Sent{0};
};

TTrickleServer::TTrickleServer() : m_state(std::make_unique<TState>()) {}

TTrickleServer::~TTrickleServer() {
  // The order matters: the flag ends the loops, shutdown wakes a blocked accept, and the
  // descriptor is closed only after the join, so the thread cannot use a number the system has
  // reused.
  m_state->Stop = true;
  if (m_state->Listen >= 0)
    shutdown(m_state->Listen, SHUT_RDWR);
  if (m_state->Thread.joinable())
    m_state->Thread.join();
  if (m_state->Listen >= 0)
    ::close(m_state->Listen);
}

QString TTrickleServer::Url() const {
  return QStringLiteral("http://127.0.0.1:%1/").arg(m_state->Port);
}

void TTrickleServer::Put(const QString &path, const QByteArray &bytes, bool slow) {
  std::lock_guard<std::mutex> lock(m_state->Lock);
  m_state->Files[path] = {bytes, slow};
}

int TTrickleServer::Requests(const QString &path) const {
  std::lock_guard<std::mutex> lock(m_state->Lock);
  return m_state->Seen.value(path);
}

qint64 TTrickleServer::BytesSent() const {
  return m_state->Sent;
}

bool TTrickleServer::Start() {
  TState &st = *m_state;
  st.Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in the zeroed address lets the system pick a free port, which getsockname can read only
  // after bind.
  if (st.Listen < 0 || bind(st.Listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      listen(st.Listen, 8) != 0 ||
      getsockname(st.Listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    return false;
  st.Port = ntohs(addr.sin_port);
  // Copied here, so later changes to blockSize or delayMs do not reach the running thread.
  const int block = blockSize, delay = delayMs;
  st.Thread = std::thread([&st, block, delay] {
    while (!st.Stop) {
      const int c = accept4(st.Listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0)
        return;
      // One request per connection: read the head, answer, close.
      QByteArray head;
      char buf[4096];
      while (!head.contains("\r\n\r\n")) {
        const ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0)
          break;
        head.append(buf, n);
      }
      const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
      // "GET /files/a.zip HTTP/1.1" gives "files/a.zip", the form of key Put expects; a query
      // string would stay part of it.
      const QString path = words.size() > 1 ? QString::fromUtf8(words[1].mid(1)) : QString();
      QPair<QByteArray, bool> file;
      bool found = false;
      {
        // The file is copied out under the lock, so a slow transfer does not hold up Put or
        // Requests.
        std::lock_guard<std::mutex> lock(st.Lock);
        ++st.Seen[path];
        found = st.Files.contains(path);
        file = st.Files.value(path);
      }
      const QByteArray reply =
          found ? "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(file.first.size()) +
                      "\r\nConnection: close\r\n\r\n"
                : QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                             "Connection: close\r\n\r\n");
      // MSG_NOSIGNAL turns a client's hang-up into a failed send instead of a SIGPIPE that would
      // end the test process.
      bool ok = send(c, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL) == reply.size();
      for (qsizetype at = 0; ok && found && at < file.first.size() && !st.Stop;) {
        // With 16384-byte blocks, a slow file of 40000 bytes goes out as 16384, 16384 and 7232, if
        // each send takes its whole block.
        const qsizetype n =
            file.second ? qMin<qsizetype>(block, file.first.size() - at) : file.first.size() - at;
        const ssize_t sent = send(c, file.first.constData() + at, size_t(n), MSG_NOSIGNAL);
        ok = sent > 0;
        if (ok) {
          at += sent;
          st.Sent += sent;
        }
        if (file.second)
          usleep(useconds_t(delay) * 1000);
      }
      ::close(c);
    }
  });
  return true;
}

bool WriteIni(const QString &file, const QStringList &lines) {
  return testsupport::WriteFile(file, (lines.join("\r\n") + "\r\n").toUtf8());
}

} // namespace wizardtest
