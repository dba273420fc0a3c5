// The real ReName process measured from outside, for folders of N files:
//  - time from the start to its window on the screen, and to the folder
//    listed (the process idle again);
//  - the window thread's worst stall while it starts, while "加载新名" loads
//    N names and while "重命名" renames N files and refills its lists: the
//    window is pinged (_NET_WM_PING, answered on its window thread) without
//    pause, and the slowest answer is the longest the thread was away;
//  - peak and held memory from the kernel's accounting (VmHWM, VmRSS), and
//    per file over an empty folder.
// Each case checks that it did the work it names: the folder ends with the N
// new names. Needs an X display with a window manager, and xdotool for the
// clicks. The program runs from a copy of its folder, beside its name file.
// Usage: rename_process_bench [N ...]   (default 10000 100000 300000)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

#include "BenchProcess.h"
#include "TFrmReName.h"
#include "UReName.h"

namespace {

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void Fail(const char *what) {
  std::fprintf(stderr, "rename_process_bench: %s\n", what);
  std::exit(1);
}

void RunAndWait(const std::vector<std::string> &argv) {
  Child c = Spawn(argv, {});
  int status = 0;
  const bool ok = c.pid > 0 && waitpid(c.pid, &status, 0) == c.pid && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0;
  if (c.err >= 0)
    close(c.err);
  if (!ok)
    Fail(("failed: " + argv[0]).c_str());
}

// The process's CPU time so far (user + system, clock ticks).
long CpuTicks(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  FILE *f = std::fopen(path, "r");
  if (!f)
    return -1;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char *p = std::strrchr(buf, ')');
  if (!p)
    return -1;
  long utime = 0, stime = 0;
  // Fields after the name: state, then 10 more before utime (field 14).
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) !=
      2)
    return -1;
  return utime + stime;
}

// A "VmHWM"/"VmRSS" line of /proc/pid/status, in KiB.
long StatusKiB(pid_t pid, const char *key) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
  FILE *f = std::fopen(path, "r");
  if (!f)
    return -1;
  char line[256];
  long value = -1;
  const size_t k = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, k) == 0 && line[k] == ':')
      value = std::atol(line + k + 1);
  std::fclose(f);
  return value;
}

class TX {
public:
  TX() {
    m_c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_c))
      Fail("no X display");
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    // Answers to pings are sent to the root window for its structure events.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
    m_protocols = Atom("WM_PROTOCOLS");
    m_ping = Atom("_NET_WM_PING");
    m_pidAtom = Atom("_NET_WM_PID");
    m_clients = Atom("_NET_CLIENT_LIST");
    xcb_flush(m_c);
  }
  ~TX() { xcb_disconnect(m_c); }

  // The viewable client window of pid, or 0.
  xcb_window_t WindowOf(pid_t pid) {
    for (xcb_window_t w : Clients())
      if (PidOf(w) == uint32_t(pid) && Viewable(w))
        return w;
    return 0;
  }

  // The window's client area on the root window.
  void Origin(xcb_window_t w, int &x, int &y, int &width, int &height) {
    auto *t = xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, w, m_root, 0, 0),
                                              nullptr);
    auto *g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr);
    x = t ? t->dst_x : 0;
    y = t ? t->dst_y : 0;
    width = g ? g->width : 0;
    height = g ? g->height : 0;
    free(t);
    free(g);
  }

  // One ping's round trip in ms; a long wait means the window thread was
  // busy. -1 when no answer came within limitMs.
  double Ping(xcb_window_t w, double limitMs) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = m_protocols;
    ev.data.data32[0] = m_ping;
    ev.data.data32[1] = ++m_seq;
    ev.data.data32[2] = w;
    const double start = NowMs();
    xcb_send_event(m_c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
    xcb_flush(m_c);
    for (;;) {
      while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
        bool answered = false;
        if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
          auto *m = reinterpret_cast<xcb_client_message_event_t *>(e);
          answered = m->data.data32[0] == m_ping && m->data.data32[1] == m_seq;
        }
        free(e);
        if (answered)
          return NowMs() - start;
      }
      const double left = limitMs - (NowMs() - start);
      if (left <= 0)
        return -1;
      pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
      poll(&p, 1, int(std::min(left, 50.0)) + 1);
    }
  }

private:
  xcb_atom_t Atom(const char *name) {
    auto *r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name),
                                    nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
  }
  std::vector<xcb_window_t> Clients() {
    std::vector<xcb_window_t> out;
    auto *r = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, m_root, m_clients, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (r) {
      auto *w = static_cast<xcb_window_t *>(xcb_get_property_value(r));
      out.assign(w, w + xcb_get_property_value_length(r) / 4);
      free(r);
    }
    return out;
  }
  uint32_t PidOf(xcb_window_t w) {
    auto *r = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, w, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    uint32_t pid = 0;
    if (r && xcb_get_property_value_length(r) == 4)
      pid = *static_cast<uint32_t *>(xcb_get_property_value(r));
    free(r);
    return pid;
  }
  bool Viewable(xcb_window_t w) {
    auto *r = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
    const bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    free(r);
    return v;
  }

  xcb_connection_t *m_c;
  xcb_window_t m_root;
  xcb_atom_t m_protocols, m_ping, m_pidAtom, m_clients;
  uint32_t m_seq = 0;
};

// Pings until the process has been idle for quietMs: the phase's length
// (start to its last busy moment) and its worst stall. Answering the pings
// costs a little CPU itself, so busy means a third of a core or more over a
// 100 ms sample.
struct TPhase {
  double ms = 0, worstStallMs = 0;
  int pings = 0;
};

TPhase WatchUntilIdle(TX &x, xcb_window_t w, pid_t pid, double startMs, double quietMs = 500) {
  static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  TPhase phase;
  long sampleTicks = CpuTicks(pid);
  double sampleStart = NowMs(), lastBusy = sampleStart;
  while (NowMs() - lastBusy < quietMs) {
    const double rtt = x.Ping(w, 30000);
    if (rtt < 0)
      Fail("the window stopped answering for 30 s");
    phase.worstStallMs = std::max(phase.worstStallMs, rtt);
    ++phase.pings;
    const double now = NowMs();
    if (now - sampleStart >= 100) {
      const long ticks = CpuTicks(pid);
      const double cpuMs = double(ticks - sampleTicks) * 1000 / double(ticksPerSecond);
      if (cpuMs * 3 >= now - sampleStart)
        lastBusy = now;
      sampleTicks = ticks;
      sampleStart = now;
    }
    usleep(2000);
  }
  phase.ms = lastBusy - startMs;
  return phase;
}

// Where a button of the window sits, from the same window laid out here at
// the real window's size (the same fonts and style).
struct TButtons {
  QPoint loadName, rename;
};

TButtons ButtonPlaces(const QString &app, int width, int height) {
  QTemporaryDir empty;
  TFrmReName window(app, empty.path() + u'/');
  window.resize(width, height);
  window.show();
  QApplication::processEvents();
  auto centre = [&](const char *name) {
    auto *b = window.findChild<QPushButton *>(QLatin1String(name));
    if (!b)
      Fail("button missing");
    return b->mapTo(&window, b->rect().center());
  };
  return {centre("btnLoadName"), centre("btnReName")};
}

void Click(TX &x, xcb_window_t w, QPoint at) {
  int ox, oy, width, height;
  x.Origin(w, ox, oy, width, height);
  RunAndWait({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(ox + at.x()),
              std::to_string(oy + at.y()), "click", "1", "mousemove", "0", "0"});
  // The pointer leaves at once: a hover's tooltip would count as work.
}

QString FileName(const char *prefix, int i) {
  return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i, 6, 10, QChar(u'0'));
}

struct TRun {
  int n = 0;
  double shownMs = 0;
  TPhase start, load, rename;
  long peakKiB = 0, heldKiB = 0;
};

TRun Measure(TX &x, const QString &programDir, int n) {
  TRun run;
  run.n = n;
  QTemporaryDir app, dir;
  if (!app.isValid() || !dir.isValid())
    Fail("no temporary folder");
  const QString program = app.path() + QStringLiteral("/ReName");
  if (!QFile::copy(programDir + QStringLiteral("ReName"), program))
    Fail("cannot copy the program");
  const QString folder = dir.path() + u'/';
  QStringList names;
  for (int i = 0; i < n; ++i) {
    const QByteArray file = QFile::encodeName(folder + FileName("f", i) + QStringLiteral(".dat"));
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
      Fail("cannot make the files");
    ::close(fd);
    names.append(FileName("n", i));
  }
  if (!SaveNameFile(NameFilePath(app.path() + u'/'), names))
    Fail("cannot write the name file");
  sync();

  const double t0 = NowMs();
  Child child =
      Spawn({QFile::encodeName(program).toStdString(), QFile::encodeName(folder).toStdString()},
            {});
  const pid_t pid = child.pid;
  if (pid < 0)
    Fail("cannot start ReName");
  xcb_window_t w = 0;
  while (!(w = x.WindowOf(pid))) {
    if (NowMs() - t0 > 60000)
      Fail("no window within 60 s");
    usleep(1000);
  }
  run.shownMs = NowMs() - t0;
  run.start = WatchUntilIdle(x, w, pid, t0);
  run.start.ms = std::max(run.start.ms, run.shownMs);
  run.heldKiB = StatusKiB(pid, "VmRSS");

  if (n > 0) {
    int ox, oy, width, height;
    x.Origin(w, ox, oy, width, height);
    const TButtons buttons = ButtonPlaces(app.path() + u'/', width, height);
    double t = NowMs();
    Click(x, w, buttons.loadName);
    run.load = WatchUntilIdle(x, w, pid, t);
    t = NowMs();
    Click(x, w, buttons.rename);
    run.rename = WatchUntilIdle(x, w, pid, t);
    // The work was done: every file carries its new name.
    int renamed = 0;
    for (int i = 0; i < n; ++i)
      renamed += QFile::exists(folder + FileName("n", i) + QStringLiteral(".dat"));
    if (renamed != n) {
      std::fprintf(stderr, "only %d of %d files renamed\n", renamed, n);
      Fail("the rename did not happen");
    }
  }
  run.peakKiB = StatusKiB(pid, "VmHWM");
  Reap(child, true);
  return run;
}

} // namespace

int main(int argc, char **argv) {
  // This process lays out a copy of the window to find its buttons; only
  // the measured program goes to the display.
  std::vector<char *> qtArgs{argv[0], const_cast<char *>("-platform"),
                             const_cast<char *>("offscreen")};
  int qtArgc = int(qtArgs.size());
  QApplication qapp(qtArgc, qtArgs.data());
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i)
    sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty())
    sizes = {10000, 100000, 300000};
  const QString programDir = QStringLiteral(VIDORA_BIN_DIR);
  TX x;
  Measure(x, programDir, 0); // the first start fills the font caches
  const TRun empty = Measure(x, programDir, 0);
  std::printf("ReName measured from outside (ping round trips = window-thread stalls)\n");
  std::printf("empty folder: window %.0f ms, idle %.0f ms, worst stall %.0f ms, peak %.1f MiB, "
              "held %.1f MiB\n",
              empty.shownMs, empty.start.ms, empty.start.worstStallMs, empty.peakKiB / 1024.0,
              empty.heldKiB / 1024.0);
  std::printf("%8s %9s %9s %9s | %9s %9s | %9s %9s | %9s %9s %10s %10s\n", "files", "window",
              "listed", "stall", "load", "stall", "rename", "stall", "peak MiB", "held MiB",
              "peak B/f", "held B/f");
  for (int n : sizes) {
    const TRun r = Measure(x, programDir, n);
    std::printf("%8d %7.0fms %7.0fms %7.0fms | %7.0fms %7.0fms | %7.0fms %7.0fms | %9.1f %9.1f "
                "%10.0f %10.0f\n",
                r.n, r.shownMs, r.start.ms, r.start.worstStallMs, r.load.ms, r.load.worstStallMs,
                r.rename.ms, r.rename.worstStallMs, r.peakKiB / 1024.0, r.heldKiB / 1024.0,
                double(r.peakKiB - empty.peakKiB) * 1024 / r.n,
                double(r.heldKiB - empty.heldKiB) * 1024 / r.n);
    std::fflush(stdout);
  }
  return 0;
}
