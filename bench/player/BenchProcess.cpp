/*
 * Starts a program, follows it through its stderr and /proc, and condenses the figures of several
 * runs into text. Spawn hands out a Child holding the process id, the read end of its stderr and
 * the start time; callers poll that descriptor and cut its data into lines with LineBuffer. The
 * /proc readers need the process still there, so they come before Reap, which collects it and
 * clears the Child. Median underlies both PairRatio and Spread.
 */
#include "BenchProcess.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

// The real-time clock is the same for all processes, so a time printed by a child can be compared
// with startUs directly.
long long NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

QString CopyPlayer(const QString &work) {
  const QString appDir = work + "/app/";
  QDir().mkpath(appDir);
  const QString player = appDir + "KxPlayer";
  const QString from = qEnvironmentVariableIsEmpty("VIDORA_BENCH_PLAYER")
                           ? QStringLiteral(VIDORA_BIN_DIR) + "KxPlayer"
                           : qEnvironmentVariable("VIDORA_BENCH_PLAYER");
  // QFile::copy refuses to overwrite, so each call needs a work folder without an earlier copy.
  if (!QFile::copy(from, player)) {
    std::fprintf(stderr, "no KxPlayer at %s\n", qPrintable(from));
    return {};
  }
  QFile::setPermissions(player, QFile::permissions(player) | QFile::ExeOwner);
  return player;
}

Child Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv) {
  Child c;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the duplicate made on descriptor 2 does
  // not inherit the flag and stays open as its stderr.
  if (pipe2(fds, O_CLOEXEC) != 0)
    return c;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  // An extra entry replaces an inherited one of its name (the first of a
  // name is the one getenv finds).
  auto nameOf = [](const std::string &entry) { return entry.substr(0, entry.find('=') + 1); };
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    const std::string name = nameOf(*e);
    if (std::none_of(extraEnv.begin(), extraEnv.end(),
                     [&](const std::string &x) { return nameOf(x) == name; }))
      env.emplace_back(*e);
  }
  for (const std::string &x : extraEnv)
    env.push_back(x);
  // These arrays point into argv and env, so env must be complete first: growing it could move its
  // strings.
  std::vector<char *> cargv, cenv;
  for (const auto &a : argv)
    cargv.push_back(const_cast<char *>(a.c_str()));
  cargv.push_back(nullptr);
  for (auto &e : env)
    cenv.push_back(e.data());
  cenv.push_back(nullptr);
  c.startUs = NowUs();
  // posix_spawn does not search PATH, so argv[0] has to be a path. A failure shows as pid -1.
  if (posix_spawn(&c.pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0)
    c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  // With the parent's copy of the write end open, reading would never reach the end of the stream.
  close(fds[1]);
  c.err = fds[0];
  return c;
}

double Reap(Child &c, bool terminate) {
  if (c.pid <= 0)
    return -1;
  if (terminate)
    kill(c.pid, SIGTERM);
  // Keep draining stderr so the child never blocks on a full pipe.
  rusage ru{};
  int status = 0;
  for (;;) {
    char chunk[4096];
    // The 20 ms poll also paces the loop; once stderr is closed, usleep takes over, as the child
    // may outlive its stderr. There is no time limit.
    pollfd p{c.err, POLLIN, 0};
    if (c.err >= 0 && poll(&p, 1, 20) > 0 && read(c.err, chunk, sizeof chunk) <= 0) {
      close(c.err);
      c.err = -1;
    }
    const pid_t r = wait4(c.pid, &status, WNOHANG, &ru);
    if (r == c.pid || r < 0)
      break;
    if (c.err < 0)
      usleep(20000);
  }
  if (c.err >= 0)
    close(c.err);
  c.err = -1;
  c.pid = -1;
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

bool LineBuffer::ReadFrom(int fd) {
  char chunk[4096];
  // Blocks when nothing has arrived, so callers poll first. A read error counts as the end too.
  const ssize_t n = read(fd, chunk, sizeof chunk);
  if (n <= 0)
    return false;
  m_buf.append(chunk, size_t(n));
  return true;
}

bool LineBuffer::Next(std::string &line) {
  const size_t eol = m_buf.find('\n');
  // An unfinished line waits for the next read: "ab\ncd" yields "ab" and keeps "cd".
  if (eol == std::string::npos)
    return false;
  line = m_buf.substr(0, eol);
  m_buf.erase(0, eol + 1);
  return true;
}

double ProcCpuMs(pid_t pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  const QByteArray text = f.readAll();
  // The fields after the command name, which may hold blanks: state is 3rd,
  // utime the 14th and stime the 15th.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13)
    return -1;
  const double ticks = fields[11].toDouble() + fields[12].toDouble();
  return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

long ProcStatusKb(pid_t pid, const char *field) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  const QByteArray key = QByteArray(field) + ':';
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(key))
      return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
  return -1;
}

double PairRatio(const std::vector<double> &ours, const std::vector<double> &theirs) {
  std::vector<double> r;
  // Pairs go by index; one with a figure of zero or below (-1 marks a failure) is left out. {2, 6,
  // 5} over {1, 2, 5} gives 2, 3, 1, so 2.
  for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
    if (ours[i] > 0 && theirs[i] > 0)
      r.push_back(ours[i] / theirs[i]);
  return Median(r);
}

double Median(std::vector<double> v) {
  if (v.empty())
    return -1;
  std::sort(v.begin(), v.end());
  // An even count takes the upper of the two middle values: {4, 1, 3, 2} gives 3.
  return v[v.size() / 2];
}

std::string Spread(const std::vector<double> &v, const char *unit) {
  if (v.empty())
    return "no result";
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  char text[96];
  std::snprintf(text, sizeof text, "%8.1f %s  (%.0f-%.0f, n=%zu)", Median(v), unit, *lo, *hi,
                v.size());
  return text;
}
