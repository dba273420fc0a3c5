#include "TMapFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QThread>

#include "PlatNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first byte of a message on the wake-up socket.
constexpr char kMsgWake = 'W';     // a name waits in the block
constexpr char kMsgActivate = 'A'; // come to the front
constexpr char kMsgLongName = 'N'; // the rest of the message is the name (UTF-8)
// Longest message accepted: a name of PATH_MAX and a little.
constexpr qint64 kMaxMessage = 8192;

QString SystemError(int err) {
  return QString::fromLocal8Bit(strerror(err));
}

// A descriptor that the caller owns must be this user's and private.
bool OwnedPrivately(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// The program name a process runs, as /proc shows it ("(deleted)" dropped, so
// a copy survives an update of its executable).
QString ExeName(qint64 pid) {
  const QString link = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
  QString name = link.section(QLatin1Char('/'), -1);
  const QLatin1String deleted(" (deleted)");
  if (name.endsWith(deleted))
    name.chop(deleted.size());
  return name;
}

// The user id of the process on the other end of a local socket.
bool PeerIsSameUser(qintptr fd) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  return getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// Serialises registration between copies started at the same instant.
class StartLock {
public:
  explicit StartLock(const QString &path) {
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                  0600);
    if (m_fd >= 0 && (!OwnedPrivately(m_fd) || flock(m_fd, LOCK_EX) != 0)) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~StartLock() {
    if (m_fd >= 0)
      ::close(m_fd); // releases the lock
  }
  bool Held() const { return m_fd >= 0; }

private:
  int m_fd = -1;
};

} // namespace

TMapFile::TMapFile(const QString &baseName, QObject *parent) : QObject(parent), m_base(baseName) {
  if (m_base.isEmpty())
    m_base = qEnvironmentVariable("VIDORA_INSTANCE_NAME");
  if (m_base.isEmpty())
    m_base = QStringLiteral("KxPlayerMappedFile");
  // The name becomes part of file and object names: keep it one plain word.
  m_base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
}

TMapFile::~TMapFile() {
  if (m_server)
    m_server->close();
  if (m_block && m_registered) {
    // A copy that starts while this one ends registers itself rather than
    // handing its file to a copy that will not play it.
    StartLock lock(LockPath());
    if (GetWindowHandle() == getpid())
      SetWindowHandle(0);
  }
  if (m_block)
    munmap(m_block, kBlockSize);
  if (m_fd >= 0)
    ::close(m_fd);
}

QString TMapFile::SessionScope(const QString &runtimeDir, const QString &display,
                               const QString &waylandDisplay) {
  // "host:display.screen": the screen does not make another session.
  QString x = display.trimmed();
  static const QRegularExpression screen(QStringLiteral("^(.*:\\d+)\\.\\d+$"));
  if (const auto m = screen.match(x); m.hasMatch())
    x = m.captured(1);
  const QString key = runtimeDir + QLatin1Char('\n') +
                      (x.isEmpty() ? QStringLiteral("wayland:") + waylandDisplay : x);
  return QString::fromLatin1(
      QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

QString TMapFile::SessionScope() {
  QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  while (runtime.size() > 1 && runtime.endsWith(QLatin1Char('/')))
    runtime.chop(1);
  return SessionScope(runtime, qEnvironmentVariable("DISPLAY"),
                      qEnvironmentVariable("WAYLAND_DISPLAY"));
}

QString TMapFile::BlockNameFor(const QString &base, const QString &runtimeDir) {
  return QStringLiteral("/%1-%2-%3")
      .arg(base)
      .arg(getuid())
      .arg(SessionScope(runtimeDir, qEnvironmentVariable("DISPLAY"),
                        qEnvironmentVariable("WAYLAND_DISPLAY")));
}

QString TMapFile::BlockName() const {
  return QStringLiteral("/%1-%2-%3").arg(m_base).arg(getuid()).arg(SessionScope());
}

static QString PrivateFolder() {
  // The runtime folder is the user's own (mode 0700); /tmp is the fallback.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists())
    return runtime + QLatin1Char('/');
  return QDir::tempPath() + QLatin1Char('/');
}

QString TMapFile::LockPath() const {
  return PrivateFolder() +
         QStringLiteral("%1-%2-%3.lock").arg(m_base).arg(getuid()).arg(SessionScope());
}

QString TMapFile::ServerName(qint64 pid) const {
  const QString file = QStringLiteral("%1-%2-%3.sock").arg(m_base).arg(getuid()).arg(pid);
  const QString path = PrivateFolder() + file;
  // A socket path must fit sun_path (108 bytes); /tmp is shorter. Both ends
  // check the peer's user id, so a shared folder is safe enough.
  if (QFile::encodeName(path).size() < 100)
    return path;
  return QDir::tempPath() + QLatin1Char('/') + file;
}

bool TMapFile::Open(QString *error) {
  if (m_block)
    return true;
  const QByteArray name = BlockName().toUtf8();
  int fd = shm_open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error)
      *error = SystemError(errno);
    return false;
  }
  // Someone else's object under our name would let them feed us file names.
  struct stat st {};
  if (!OwnedPrivately(fd) || fstat(fd, &st) != 0) {
    ::close(fd);
    if (error)
      *error = SystemError(EACCES);
    return false;
  }
  // A new object is empty; growing it gives the all-zero block.
  if (st.st_size < kBlockSize && ftruncate(fd, kBlockSize) != 0) {
    const int err = errno;
    ::close(fd);
    if (error)
      *error = SystemError(err);
    return false;
  }
  void *p = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    const int err = errno;
    ::close(fd);
    if (error)
      *error = SystemError(err);
    return false;
  }
  m_fd = fd;
  m_block = static_cast<unsigned char *>(p);
  return true;
}

qint64 TMapFile::GetWindowHandle() const {
  if (!m_block)
    return 0;
  uint32_t v = 0;
  std::memcpy(&v, m_block + kHandleOffset, sizeof(v));
  return v;
}

void TMapFile::SetWindowHandle(qint64 pid) {
  if (!m_block)
    return;
  const uint32_t v = uint32_t(pid);
  std::memcpy(m_block + kHandleOffset, &v, sizeof(v));
}

QString TMapFile::GetFileName() const {
  if (!m_block)
    return {};
  const int len = qMin<int>(m_block[0], kMaxNameBytes);
  // Names keep their bytes: those that are not UTF-8 included.
  return plat::NameFromBytes(QByteArrayView(reinterpret_cast<const char *>(m_block + 1), len));
}

bool TMapFile::SetFileName(const QString &name) {
  if (!m_block)
    return false;
  const QByteArray bytes = plat::NameToBytes(name);
  if (bytes.size() > kMaxNameBytes)
    return false;
  std::memcpy(m_block + 1, bytes.constData(), size_t(bytes.size()));
  m_block[0] = static_cast<unsigned char>(bytes.size());
  return true;
}

bool TMapFile::IsLiveCopy(qint64 pid) {
  if (pid <= 0)
    return false;
  struct stat st {};
  const QByteArray dir = QStringLiteral("/proc/%1").arg(pid).toLatin1();
  if (stat(dir.constData(), &st) != 0 || st.st_uid != getuid())
    return false;
  const QString own = ExeName(getpid());
  return !own.isEmpty() && ExeName(pid) == own;
}

bool TMapFile::Listen() {
  if (m_server && m_server->isListening())
    return true;
  if (!m_server) {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &TMapFile::OnNewConnection);
  }
  const QString name = ServerName(getpid());
  // A socket left by an ended process of the same id is stale.
  QLocalServer::removeServer(name);
  return m_server->listen(name);
}

bool TMapFile::RegisterSelf() {
  if (!m_block)
    return false;
  StartLock lock(LockPath());
  const qint64 self = getpid();
  const qint64 current = GetWindowHandle();
  if (current != self && IsLiveCopy(current)) {
    m_registered = false;
    return false;
  }
  // Listen before the id is published, so whoever reads it can connect. A
  // copy that cannot listen still registers: it plays what it is started
  // with, and later copies, unable to reach it, run on their own.
  Listen();
  SetWindowHandle(self);
  m_registered = true;
  return true;
}

bool TMapFile::IsFirstInstance() const {
  return m_registered && m_block && GetWindowHandle() == getpid();
}

bool TMapFile::Send(const QByteArray &message, int timeoutMs) {
  const qint64 pid = GetWindowHandle();
  if (!IsLiveCopy(pid))
    return false;
  QLocalSocket socket;
  QDeadlineTimer deadline(timeoutMs);
  // A copy that has just registered may still be starting; retry briefly.
  for (;;) {
    socket.connectToServer(ServerName(pid));
    if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime()))))
      break;
    if (deadline.hasExpired())
      return false;
    socket.abort();
    QThread::msleep(20);
  }
  if (!PeerIsSameUser(socket.socketDescriptor()))
    return false;
  socket.write(message);
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
      return false;
  }
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(int(qMax<qint64>(1, deadline.remainingTime())));
  return true;
}

bool TMapFile::HandOff(const QString &name, int timeoutMs) {
  if (!m_block)
    return false;
  const bool fits = SetFileName(name);
  if (GetWindowHandle() == getpid() && m_registered) {
    // Our own copy: the wake-up is handled once the event loop runs.
    if (!fits)
      m_pendingLong = name;
    QMetaObject::invokeMethod(this, &TMapFile::WakeUp, Qt::QueuedConnection);
    return true;
  }
  if (fits)
    return Send(QByteArray(1, kMsgWake), timeoutMs);
  return Send(kMsgLongName + plat::NameToBytes(name), timeoutMs);
}

bool TMapFile::RequestActivate(int timeoutMs) {
  if (!m_block || GetWindowHandle() == getpid())
    return false;
  return Send(QByteArray(1, kMsgActivate), timeoutMs);
}

QString TMapFile::TakePath() {
  QString name;
  if (!m_pendingLong.isEmpty()) {
    name = m_pendingLong;
    m_pendingLong.clear();
  } else {
    name = GetFileName();
  }
  if (m_block)
    m_block[0] = 0;
  return name;
}

void TMapFile::OnNewConnection() {
  while (QLocalSocket *socket = m_server->nextPendingConnection()) {
    if (!PeerIsSameUser(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // The sender writes its message and closes; act on it once it is whole.
    connect(socket, &QLocalSocket::readyRead, this, [socket] {
      if (socket->bytesAvailable() > kMaxMessage)
        socket->abort();
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      OnMessage(socket);
      socket->deleteLater();
    });
  }
}

void TMapFile::OnMessage(QLocalSocket *socket) {
  const QByteArray message = socket->readAll().left(kMaxMessage);
  if (message.isEmpty())
    return;
  switch (message.at(0)) {
  case kMsgWake:
    emit WakeUp();
    break;
  case kMsgActivate:
    emit ActivateRequested();
    break;
  case kMsgLongName: {
    const QString name = plat::NameFromBytes(message.mid(1));
    if (!name.isEmpty()) {
      m_pendingLong = name;
      emit WakeUp();
    }
    break;
  }
  default:
    break;
  }
}
