#include "PlatProcess.h"

#include "PlatNames.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace plat {

pid_t SpawnProcess(const QString &program, const QStringList &args, const QString &workDir,
                   int *error) {
  if (program.isEmpty()) {
    if (error)
      *error = ENOENT;
    return -1;
  }
  const QByteArray prog = NameToBytes(program);
  std::vector<QByteArray> store;
  store.reserve(args.size() + 1);
  store.push_back(prog);
  for (const QString &a : args)
    store.push_back(NameToBytes(a));
  std::vector<char *> argv;
  for (QByteArray &s : store)
    argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Descriptors we hold (sockets, locks, pipes) must not leak into children.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  const QByteArray dir = NameToBytes(workDir);
  if (!workDir.isEmpty())
    posix_spawn_file_actions_addchdir_np(&fa, dir.constData());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Children start with default signal handling and an empty mask, whatever
  // the caller has blocked.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const bool search = !prog.contains('/');
  int rc = search ? posix_spawnp(&pid, prog.constData(), &fa, &attr, argv.data(), environ)
                  : posix_spawn(&pid, prog.constData(), &fa, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    if (error)
      *error = rc;
    return -1;
  }
  return pid;
}

int WaitProcess(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid)
      return status;
    if (r < 0 && errno != EINTR)
      return -1;
  }
}

static int PidfdOpen(pid_t pid) {
  return int(syscall(SYS_pidfd_open, pid, 0));
}

namespace {

std::atomic<bool> g_usePidfds{true};
std::atomic<int> g_pollMs{250};

struct TChildWatch {
  pid_t Pid = -1;
  int Fd = -1; // the child's pidfd; -1: looked at by the poll
  QPointer<QObject> Receiver;
  bool Notify = false; // ended is for Receiver
  std::function<void(int)> Ended;
};

// Reaps pid if it has ended; false while it runs. status: its wait status,
// or -1 when it is no child of ours (any more).
bool ReapIfEnded(pid_t pid, int &status) {
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid)
      return true;
    if (r == 0)
      return false;
    if (errno != EINTR) {
      status = -1;
      return true;
    }
  }
}

void Finish(TChildWatch &watch, int status) {
  if (watch.Fd >= 0)
    close(watch.Fd);
  watch.Fd = -1;
  if (watch.Notify && watch.Receiver && watch.Ended)
    watch.Ended(status);
}

// Children started while there was no application object: reaped at the
// next call, or by the reaper once there is one.
std::mutex g_orphansLock;
std::vector<pid_t> g_orphans;

void SweepOrphans(std::vector<pid_t> &pids) {
  pids.erase(std::remove_if(pids.begin(), pids.end(),
                            [](pid_t pid) {
                              int status = 0;
                              return ReapIfEnded(pid, status);
                            }),
             pids.end());
}

// Lives on the application's thread and watches every child still running:
// a pidfd turns readable once its child has ended.
class TChildReaper final : public QObject {
public:
  explicit TChildReaper(QObject *app) : QObject(app), m_poll(new QTimer(this)) {
    connect(m_poll, &QTimer::timeout, this, &TChildReaper::Poll);
    std::lock_guard<std::mutex> hold(g_orphansLock);
    for (pid_t pid : g_orphans)
      Add({pid, -1, {}, false, {}});
    g_orphans.clear();
  }
  ~TChildReaper() override {
    for (TChildWatch &w : m_polled)
      Finish(w, -1);
  }

  void Add(TChildWatch watch) {
    if (watch.Fd < 0) {
      m_polled.push_back(std::move(watch));
      m_poll->setInterval(std::max(1, g_pollMs.load()));
      if (!m_poll->isActive())
        m_poll->start();
      return;
    }
    auto *notifier = new QSocketNotifier(watch.Fd, QSocketNotifier::Read, this);
    auto held = std::make_shared<TChildWatch>(std::move(watch));
    connect(notifier, &QSocketNotifier::activated, this, [notifier, held] {
      int status = 0;
      if (!ReapIfEnded(held->Pid, status))
        return;
      // Off before the descriptor closes, so nothing polls a closed number.
      notifier->setEnabled(false);
      notifier->deleteLater();
      Finish(*held, status);
    });
  }

private:
  void Poll() {
    std::vector<std::pair<TChildWatch, int>> ended;
    for (auto it = m_polled.begin(); it != m_polled.end();) {
      int status = 0;
      if (ReapIfEnded(it->Pid, status)) {
        ended.emplace_back(std::move(*it), status);
        it = m_polled.erase(it);
      } else {
        ++it;
      }
    }
    if (m_polled.empty())
      m_poll->stop();
    // After the walk: a callback may start and watch another child.
    for (auto &[watch, status] : ended)
      Finish(watch, status);
  }

  QTimer *m_poll;
  std::vector<TChildWatch> m_polled;
};

// Only ever touched on the application's thread.
TChildReaper &Reaper() {
  static QPointer<TChildReaper> reaper;
  if (!reaper)
    reaper = new TChildReaper(QCoreApplication::instance());
  return *reaper;
}

} // namespace

void WatchChild(pid_t pid, QObject *receiver, std::function<void(int status)> ended) {
  if (pid <= 0)
    return;
  QCoreApplication *app = QCoreApplication::instance();
  if (!app) {
    std::lock_guard<std::mutex> hold(g_orphansLock);
    SweepOrphans(g_orphans);
    g_orphans.push_back(pid);
    return;
  }
  // Opened now, on the caller's thread: an unreaped child keeps its pid, so
  // the descriptor is surely this child's (and, as every pidfd, closed on
  // exec). Without pidfd (ENOSYS) the child is polled.
  TChildWatch watch{pid, g_usePidfds ? PidfdOpen(pid) : -1, receiver, receiver != nullptr,
                    std::move(ended)};
  QMetaObject::invokeMethod(
      app, [watch = std::move(watch)]() mutable { Reaper().Add(std::move(watch)); },
      Qt::AutoConnection);
}

void ReapInBackground(pid_t pid) {
  WatchChild(pid, nullptr, {});
}

int ChildPollInterval() {
  return g_pollMs;
}

void SetChildPollInterval(int ms) {
  g_pollMs = std::max(1, ms);
}

void SetChildPidfds(bool use) {
  g_usePidfds = use;
}

static bool AllDigits(const char *s) {
  if (!*s)
    return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9')
      return false;
  return true;
}

std::vector<pid_t> ListProcesses() {
  std::vector<pid_t> pids;
  DIR *d = opendir("/proc");
  if (!d)
    return pids;
  while (dirent *e = readdir(d)) {
    if (AllDigits(e->d_name))
      pids.push_back(pid_t(strtol(e->d_name, nullptr, 10)));
  }
  closedir(d);
  return pids;
}

static QByteArray ReadSmallFile(const QByteArray &path) {
  int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {};
  QByteArray out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 && out.size() < (1 << 20))
    out.append(buf, n);
  close(fd);
  return out;
}

bool ProcessUid(pid_t pid, uid_t &uid) {
  const QByteArray status = ReadSmallFile("/proc/" + QByteArray::number(pid) + "/status");
  for (const QByteArray &line : status.split('\n')) {
    if (line.startsWith("Uid:")) {
      bool ok = false;
      uid = uid_t(line.mid(4).simplified().split(' ').value(0).toUInt(&ok));
      return ok;
    }
  }
  return false;
}

QString ProcessExePath(pid_t pid) {
  const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
  char buf[PATH_MAX + 32];
  ssize_t n = readlink(link.constData(), buf, sizeof buf - 1);
  if (n <= 0)
    return {};
  QByteArray path(buf, n);
  // A replaced executable (the updater's own work) still names its process.
  if (path.endsWith(" (deleted)"))
    path.chop(10);
  return NameFromBytes(path);
}

QString ProcessExeName(pid_t pid) {
  const QString path = ProcessExePath(pid);
  if (!path.isEmpty())
    return path.mid(path.lastIndexOf('/') + 1);
  QByteArray comm = ReadSmallFile("/proc/" + QByteArray::number(pid) + "/comm");
  if (comm.endsWith('\n'))
    comm.chop(1);
  return NameFromBytes(comm);
}

static int PidfdSignal(int fd, int sig) {
  return int(syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}
static bool PidfdEnded(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do
    r = poll(&p, 1, timeoutMs);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

int EndMatchingProcesses(const std::function<bool(pid_t)> &match, int graceMs) {
  std::vector<int> fds;
  const pid_t self = getpid();
  for (pid_t pid : ListProcesses()) {
    if (pid == self)
      continue;
    int fd = PidfdOpen(pid);
    if (fd < 0)
      continue;
    // The check runs after the pidfd exists; if the process is still alive
    // afterwards, the pidfd and the checked /proc entry are the same process.
    if (!match(pid) || PidfdEnded(fd, 0) || PidfdSignal(fd, SIGTERM) != 0) {
      close(fd);
      continue;
    }
    fds.push_back(fd);
  }
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(graceMs < 0 ? 0 : graceMs);
  for (int fd : fds) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (!PidfdEnded(fd, left > 0 ? int(left) : 0)) {
      PidfdSignal(fd, SIGKILL);
      PidfdEnded(fd, 2000);
    }
    close(fd);
  }
  return int(fds.size());
}

QString SelfExePath() {
  return ProcessExePath(getpid());
}

} // namespace plat
