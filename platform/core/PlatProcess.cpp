#include "PlatProcess.h"

#include "PlatNames.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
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

void ReapInBackground(pid_t pid) {
  if (pid > 0)
    std::thread([pid] { WaitProcess(pid); }).detach();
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

static int PidfdOpen(pid_t pid) {
  return int(syscall(SYS_pidfd_open, pid, 0));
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
