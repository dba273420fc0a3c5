// Programs started by the player's benchmarks: started directly (no shell)
// with extra environment entries, their stderr read back line by line.
#pragma once

#include <QString>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

long long NowUs();

// KxPlayer copied into a program folder of its own under work (so its
// playlist and settings stay there); the copy's path, or empty. The build's
// own unless VIDORA_BENCH_PLAYER names another (a figure before a change).
QString CopyPlayer(const QString &work);

// From the kernel, while the process runs: its CPU time (user + system) in
// ms, and a field of /proc/PID/status in kB ("VmRSS", "VmHWM"); -1 when gone.
double ProcCpuMs(pid_t pid);
long ProcStatusKb(pid_t pid, const char *field);

struct Child {
  pid_t pid = -1;
  int err = -1; // read end of the child's stderr
  long long startUs = 0;
};

// extraEnv ("NAME=value") is added to this process's environment, replacing
// entries of the same names; stdout goes to /dev/null.
Child Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv);

// Waits for the child (SIGTERM first with terminate) and returns its CPU
// time (user + system) in ms.
double Reap(Child &c, bool terminate);

// Collects a child's stderr into lines.
class LineBuffer {
public:
  // Reads what is there; false at the end of the stream.
  bool ReadFrom(int fd);
  // The next whole line, if any.
  bool Next(std::string &line);

private:
  std::string m_buf;
};

// Reads stderr lines until match(line, arrivalUs) gives a time, or timeoutMs
// passes. Returns that time (absolute µs) or -1.
template <class Match> long long WaitLine(Child &c, Match match, int timeoutMs) {
  LineBuffer lines;
  const long long deadline = NowUs() + timeoutMs * 1000LL;
  while (NowUs() < deadline) {
    pollfd p{c.err, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0)
      continue;
    if (!lines.ReadFrom(c.err))
      return -1;
    const long long arrived = NowUs();
    std::string line;
    while (lines.Next(line))
      if (const long long t = match(line, arrived); t >= 0)
        return t;
  }
  return -1;
}

double Median(std::vector<double> v);
// The median of ours[i] / theirs[i] over the pairs both have.
double PairRatio(const std::vector<double> &ours, const std::vector<double> &theirs);
// "median ms (min-max, n)": the machine is shared, so the spread matters.
std::string Spread(const std::vector<double> &v, const char *unit = "ms");
