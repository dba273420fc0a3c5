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
#include <QTimer>
#include <memory>

#include "PlatNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A message on the wake-up socket: four bytes of length (big-endian), then
// the payload, whose first byte says what it is. The listener answers each
// whole message with kAck.
constexpr char kMsgActivate = 'A'; // come to the front
constexpr char kMsgNames = 'N';    // the rest: names (raw bytes), each ended by a zero byte
constexpr char kAck = 'K';
// Longest message accepted: a few thousand names of PATH_MAX.
constexpr quint32 kMaxMessage = 16u << 20;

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

// The process on the other end, when it is a live copy of this program of
// this user; else 0.
qint64 LiveCopyPeer(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid())
    return 0;
  return TMapFile::IsLiveCopy(cred.pid) ? cred.pid : 0;
}

// A connection to a local socket path (non-blocking): the descriptor, -1
// when nobody listens there, kBusy when a listener's queue stayed full for
// waitMs (it lives, but takes nobody now).
constexpr int kBusy = -2;
int ConnectTo(const QString &path, int waitMs = 1000) {
  const QByteArray bytes = QFile::encodeName(path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (size_t(bytes.size()) >= sizeof(addr.sun_path))
    return -1;
  std::memcpy(addr.sun_path, bytes.constData(), size_t(bytes.size()));
  const QDeadlineTimer deadline(waitMs);
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
      return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0)
      return fd;
    const int err = errno;
    ::close(fd);
    if (err != EAGAIN)
      return -1;
    if (deadline.hasExpired())
      return kBusy;
    QThread::msleep(10);
  }
}

int Remaining(const QDeadlineTimer &deadline) {
  return int(qMax<qint64>(0, deadline.remainingTime()));
}

// Writes all of data before the deadline.
bool WriteAllBy(int fd, const QByteArray &data, const QDeadlineTimer &deadline) {
  qsizetype done = 0;
  while (done < data.size()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, Remaining(deadline)) <= 0)
      return false;
    const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
    if (n < 0 && errno != EINTR && errno != EAGAIN)
      return false;
    if (n > 0)
      done += n;
  }
  return true;
}

// Waits for the listener's acknowledgement.
bool ReadAckBy(int fd, const QDeadlineTimer &deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, Remaining(deadline)) <= 0)
      return false;
    char c = 0;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n == 1)
      return c == kAck;
    if (n == 0 || (errno != EINTR && errno != EAGAIN))
      return false;
  }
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

QString TMapFile::ServerName() const {
  const QString file =
      QStringLiteral("%1-%2-%3.sock").arg(m_base).arg(getuid()).arg(SessionScope());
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
    m_server->setMaxPendingConnections(kMaxConnections);
    connect(m_server, &QLocalServer::newConnection, this, &TMapFile::OnNewConnection);
  }
  const QString name = ServerName();
  // Under the start-up lock and with no live copy answering: the socket is
  // one an ended copy left.
  QLocalServer::removeServer(name);
  return m_server->listen(name);
}

qint64 TMapFile::RunningCopy() const {
  const int fd = ConnectTo(ServerName());
  if (fd == kBusy)
    return -1;
  if (fd < 0)
    return 0;
  const qint64 pid = LiveCopyPeer(fd);
  ::close(fd);
  return pid == getpid() ? 0 : pid;
}

bool TMapFile::RegisterSelf() {
  if (!m_block)
    return false;
  StartLock lock(LockPath());
  if (m_registered && m_server && m_server->isListening())
    return true;
  if (RunningCopy() != 0) {
    m_registered = false;
    return false;
  }
  // Listen before the id is published. A copy that cannot listen still
  // registers: it plays what it is started with, and later copies, unable
  // to reach it, run on their own.
  Listen();
  SetWindowHandle(getpid());
  m_registered = true;
  return true;
}

bool TMapFile::IsFirstInstance() const {
  // Another process writing the block does not make this copy a second one.
  return m_registered && m_block;
}

bool TMapFile::Send(const QByteArray &payload, int timeoutMs) {
  QByteArray message(4, '\0');
  const quint32 size = quint32(payload.size());
  for (int i = 0; i < 4; ++i)
    message[i] = char((size >> (24 - 8 * i)) & 0xFF);
  message += payload;
  const QDeadlineTimer deadline(timeoutMs);
  // A copy that has just registered may still be starting, or serving as
  // many others as it takes at once: retry until the deadline.
  for (;;) {
    const int fd = ConnectTo(ServerName(), Remaining(deadline));
    if (fd >= 0) {
      const bool delivered =
          LiveCopyPeer(fd) != 0 && WriteAllBy(fd, message, deadline) && ReadAckBy(fd, deadline);
      ::close(fd);
      if (delivered)
        return true;
    }
    if (deadline.hasExpired())
      return false;
    QThread::msleep(20);
  }
}

bool TMapFile::HandOff(const QStringList &names, int timeoutMs) {
  if (!m_block || names.isEmpty())
    return false;
  // The layout keeps a name in the block; the socket carries them all.
  SetFileName(names.first());
  if (IsFirstInstance()) {
    // Our own copy: the wake-up is handled once the event loop runs.
    m_pending.append(names);
    QMetaObject::invokeMethod(this, &TMapFile::WakeUp, Qt::QueuedConnection);
    return true;
  }
  QByteArray payload(1, kMsgNames);
  for (const QString &name : names)
    payload += plat::NameToBytes(name) + '\0';
  return Send(payload, timeoutMs);
}

bool TMapFile::RequestActivate(int timeoutMs) {
  if (!m_block || IsFirstInstance())
    return false;
  return Send(QByteArray(1, kMsgActivate), timeoutMs);
}

QStringList TMapFile::TakePaths() {
  if (m_block)
    m_block[0] = 0;
  return m_pending.isEmpty() ? QStringList() : m_pending.takeFirst();
}

QString TMapFile::TakePath() {
  return TakePaths().value(0);
}

void TMapFile::OnNewConnection() {
  while (QLocalSocket *socket = m_server->nextPendingConnection()) {
    // A bounded number at once: a flood of idle connections costs nothing
    // beyond it.
    if (m_connections >= kMaxConnections || !PeerIsSameUser(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++m_connections;
    connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
    auto *idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(m_idleMs);
    connect(idle, &QTimer::timeout, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    idle->start();
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle, buffer] {
      idle->start();
      *buffer += socket->readAll();
      if (buffer->size() < 4)
        return;
      const auto *b = reinterpret_cast<const unsigned char *>(buffer->constData());
      const quint32 size = quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3];
      if (size == 0 || size > kMaxMessage) {
        socket->abort();
        socket->deleteLater();
        return;
      }
      if (quint64(buffer->size()) < 4 + quint64(size))
        return;
      const QByteArray message = buffer->mid(4, qsizetype(size));
      buffer->clear();
      OnMessage(message);
      socket->write(QByteArray(1, kAck));
      socket->flush();
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes may have come with the connection.
    if (socket->bytesAvailable() > 0)
      QMetaObject::invokeMethod(socket, &QLocalSocket::readyRead, Qt::QueuedConnection);
  }
}

void TMapFile::OnMessage(const QByteArray &message) {
  switch (message.at(0)) {
  case kMsgActivate:
    emit ActivateRequested();
    break;
  case kMsgNames: {
    QStringList names;
    for (const QByteArray &bytes : message.mid(1).split('\0'))
      if (!bytes.isEmpty())
        names << plat::NameFromBytes(bytes);
    if (!names.isEmpty()) {
      m_pending.append(names);
      emit WakeUp();
    }
    break;
  }
  default:
    break;
  }
}
