// KxPlayer started with a big default playlist, measured from outside:
//  - process start -> window managed by the window manager (on the screen),
//    and -> the list loaded (its count checked against the file);
//  - the window thread's stalls meanwhile: the longest answer to the window
//    manager's ping (_NET_WM_PING is answered on the window thread), sent
//    every 10 ms from window shown until the list is there;
//  - memory from the kernel: the peak resident size up to the loaded list
//    (VmHWM), what stays resident then (VmRSS), and the peak of the whole
//    run with the save at close (VmHWM up to its end); per entry over the same
//    figures with no list;
//  - closing the window (WM_DELETE_WINDOW) -> the process gone, and the save
//    in it; the file written checked (a new file with every entry).
// 10,000, 100,000 and 300,000 entries (the layout written by the player:
// GBK, CRLF), read without existence checks, and 100,000 files that exist
// with them (LoadAvailList on). Needs an X display with a window manager.
// Usage: kxplayer_biglist_bench [runs] [largest size]
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

#include "BenchProcess.h"
#include "PlayListFile.h"
#include "TMapFile.h"
#include "TPlayList.h"
#include "UFile.h"

namespace {

constexpr uint32_t kPingBase = 0x5a000000; // our pings' "timestamps"

class XSession {
public:
  bool Open() {
    m_conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_conn))
      return false;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    m_clientList = Atom("_NET_CLIENT_LIST");
    m_pid = Atom("_NET_WM_PID");
    m_protocols = Atom("WM_PROTOCOLS");
    m_ping = Atom("_NET_WM_PING");
    m_delete = Atom("WM_DELETE_WINDOW");
    // Answers to pings go to the root window's structure listeners.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_conn);
    return true;
  }
  ~XSession() {
    if (m_conn)
      xcb_disconnect(m_conn);
  }
  int Fd() const { return xcb_get_file_descriptor(m_conn); }

  // The managed window of process pid, or 0.
  xcb_window_t WindowOf(pid_t pid) {
    for (xcb_window_t w : Windows(m_root, m_clientList, XCB_ATOM_WINDOW)) {
      const auto pids = Windows(w, m_pid, XCB_ATOM_CARDINAL);
      if (!pids.empty() && pid_t(pids[0]) == pid)
        return w;
    }
    return 0;
  }

  void Send(xcb_window_t w, xcb_atom_t protocol, uint32_t stamp) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = m_protocols;
    ev.data.data32[0] = protocol;
    ev.data.data32[1] = stamp;
    ev.data.data32[2] = w;
    xcb_send_event(m_conn, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
    xcb_flush(m_conn);
  }
  void Ping(xcb_window_t w, uint32_t seq) { Send(w, m_ping, kPingBase + seq); }
  void Close(xcb_window_t w) { Send(w, m_delete, XCB_CURRENT_TIME); }

  // Takes the events that arrived; returns the sequence numbers of the
  // pings answered.
  std::vector<uint32_t> PingAnswers() {
    std::vector<uint32_t> seqs;
    while (xcb_generic_event_t *e = xcb_poll_for_event(m_conn)) {

      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        auto *cm = reinterpret_cast<xcb_client_message_event_t *>(e);
        if (cm->type == m_protocols && cm->data.data32[0] == m_ping &&
            cm->data.data32[1] >= kPingBase)
          seqs.push_back(cm->data.data32[1] - kPingBase);
      }
      free(e);
    }
    return seqs;
  }

private:
  xcb_atom_t Atom(const char *name) {
    auto *r = xcb_intern_atom_reply(
        m_conn, xcb_intern_atom(m_conn, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  }
  std::vector<uint32_t> Windows(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    std::vector<uint32_t> out;
    auto *r = xcb_get_property_reply(m_conn, xcb_get_property(m_conn, 0, w, prop, type, 0, 4096),
                                     nullptr);
    if (r && r->format == 32) {
      const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(r));
      out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return out;
  }

  xcb_connection_t *m_conn = nullptr;
  xcb_window_t m_root = 0;
  xcb_atom_t m_clientList = 0, m_pid = 0, m_protocols = 0, m_ping = 0, m_delete = 0;
};

// kB figures of /proc/<pid>/status.
long StatusKb(pid_t pid, const char *key) {
  FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f)
    return -1;
  char line[256];
  long kb = -1;
  const size_t n = strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (strncmp(line, key, n) == 0 && line[n] == ':')
      kb = atol(line + n + 1);
  std::fclose(f);
  return kb;
}

struct Run {
  bool ok = false;
  std::string fault;
  double shownMs = -1, readyMs = -1, stallMs = -1;
  int pings = 0;
  long peakLoadKb = -1, heldKb = -1, peakAllKb = -1;
  double closeMs = -1, saveMs = -1;
};

// The default playlist of n entries as the player writes it; with realFolder,
// every entry names a file created there.
QByteArray ListBytes(int n, const QString &realFolder) {
  TPlayListStore store;
  store.Reserve(n);
  const int perFolder = 1000;
  for (int i = 0; i < n; ++i) {
    const QString folder =
        realFolder.isEmpty()
            ? QStringLiteral("/home/用户/视频/电视剧 %1/").arg(i / perFolder, 3, 10, QChar('0'))
            : realFolder + QStringLiteral("%1/").arg(i / perFolder, 3, 10, QChar('0'));
    const QString name = QStringLiteral("第%1集 & 花絮.avi").arg(i % perFolder, 4, 10, QChar('0'));
    const QString time = i % 3 ? QStringLiteral("00:%1:%2")
                                     .arg(i % 60, 2, 10, QChar('0'))
                                     .arg(i % 59, 2, 10, QChar('0'))
                               : QStringLiteral("00:00:00");
    if (!realFolder.isEmpty() && i % perFolder == 0)
      QDir().mkpath(folder);
    if (!realFolder.isEmpty())
      ::close(::open(QFile::encodeName(folder + name).constData(), O_CREAT | O_WRONLY, 0644));
    store.Append(name, folder + name, time);
  }
  return PlayListBytes(store);
}

int CountEntries(const QString &file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  return int(f.readAll().count("<PlayFile>"));
}

ino_t InodeOf(const QString &file) {
  struct stat st {};
  return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : 0;
}

Run Measure(XSession &x, const std::string &player, const QString &appDir, int expected,
            const std::vector<std::string> &env) {
  Run r;
  const QString list = appDir + "DefaultPlayList.xml";
  const ino_t before = InodeOf(list);
  Child c = Spawn({player}, env);
  if (c.pid <= 0) {
    r.fault = "not started";
    return r;
  }
  LineBuffer lines;
  xcb_window_t win = 0;
  long long readyUs = -1, savedUs = -1, saveUs = -1;
  int readyCount = -1;
  uint32_t seq = 0;
  long long pingSent = -1; // the outstanding ping, if any
  double stall = 0;
  long long lastLook = 0;
  const long long deadline = c.startUs + 120'000'000LL;
  auto takeLines = [&] {
    std::string line;
    while (lines.Next(line)) {
      long long us = 0, figure = 0;
      if (std::sscanf(line.c_str(), "VIDORA_LIST_READY %lld %lld", &us, &figure) == 2)
        readyUs = us, readyCount = int(figure);
      else if (std::sscanf(line.c_str(), "VIDORA_LIST_SAVED %lld %lld", &us, &figure) == 2)
        savedUs = us, saveUs = figure;
    }
  };
  // Up to the loaded list (and its window).
  while (NowUs() < deadline && (readyUs < 0 || !win || pingSent >= 0)) {
    pollfd p[2] = {{c.err, POLLIN, 0}, {x.Fd(), POLLIN, 0}};
    poll(p, 2, 2);
    if (p[0].revents & POLLIN)
      lines.ReadFrom(c.err);
    takeLines();
    const long long now = NowUs();
    if (!win && now - lastLook > 5000) {
      lastLook = now;
      if ((win = x.WindowOf(c.pid)))
        r.shownMs = double(now - c.startUs) / 1000.0;
    }
    for (uint32_t answered : x.PingAnswers())
      if (answered == seq && pingSent >= 0) {
        stall = std::max(stall, double(NowUs() - pingSent) / 1000.0);
        pingSent = -1;
        ++r.pings;
      }
    if (win && pingSent < 0 && readyUs < 0) {
      usleep(10000);
      pingSent = NowUs();
      x.Ping(win, ++seq);
    }
  }
  if (readyUs < 0 || !win) {
    r.fault = !win ? "no window" : "list never loaded";
    Reap(c, true);
    return r;
  }
  r.readyMs = double(readyUs - c.startUs) / 1000.0;
  r.stallMs = stall;
  usleep(300000); // what the load freed has settled
  r.peakLoadKb = StatusKb(c.pid, "VmHWM");
  r.heldKb = StatusKb(c.pid, "VmRSS");
  const long long closing = NowUs();
  x.Close(win);
  // The process ends when its stderr does. Its high-water mark is read
  // until then (the kernel's count at exit also holds what the process
  // inherited from this one before exec, so it is no measure).
  while (NowUs() < deadline + 60'000'000LL) {
    if (const long hwm = StatusKb(c.pid, "VmHWM"); hwm > r.peakAllKb)
      r.peakAllKb = hwm;
    pollfd p{c.err, POLLIN, 0};
    if (poll(&p, 1, 1) > 0 && !lines.ReadFrom(c.err))
      break;
    takeLines();
  }
  takeLines();
  Reap(c, false);
  r.closeMs = double(NowUs() - closing) / 1000.0;
  r.saveMs = savedUs >= 0 ? double(saveUs) / 1000.0 : -1;
  if (readyCount != expected) {
    r.fault = "loaded " + std::to_string(readyCount) + " of " + std::to_string(expected);
    return r;
  }
  if (expected > 0) {
    if (InodeOf(list) == before || CountEntries(list) != expected) {
      r.fault = "the list was not saved whole";
      return r;
    }
  }
  r.ok = true;
  return r;
}

std::string MiB(const std::vector<double> &kb) {
  std::vector<double> m;
  for (double k : kb)
    m.push_back(k / 1024.0);
  return Spread(m, "MiB");
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  const int largest = argc > 2 ? atoi(argv[2]) : 300000;
  XSession x;
  if (qEnvironmentVariableIsEmpty("DISPLAY") || !x.Open()) {
    std::fprintf(stderr, "kxplayer_biglist_bench: needs an X display\n");
    return 2;
  }
  QTemporaryDir work(QDir::tempPath() + "/kxbiglist-XXXXXX");
  const QString player = CopyPlayer(work.path());
  if (player.isEmpty())
    return 2;
  const std::string runtime = work.filePath("rt").toStdString();
  QDir().mkpath(QString::fromStdString(runtime));
  chmod(runtime.c_str(), 0700);
  const std::string instance =
      "kxbiglist-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  const std::vector<std::string> env = {
      "XDG_RUNTIME_DIR=" + runtime, "VIDORA_INSTANCE_NAME=" + instance,
      "VIDORA_AUDIO_SINK=fakesink sync=true", "VIDORA_FIRST_FRAME=report",
      // no link list from the network
      "VIDORA_AD_HOST=http://127.0.0.1:9/"};
  const QString appDir = QFileInfo(player).path() + "/";
  const QString ini = appDir + "System.ini";
  const QString list = appDir + "DefaultPlayList.xml";

  struct Case {
    const char *label;
    int entries;
    bool existing;
  };
  std::vector<Case> cases = {{"no list", 0, false},
                             {"10,000", 10000, false},
                             {"100,000", 100000, false},
                             {"300,000", 300000, false},
                             {"100,000 existing files", 100000, true}};
  std::printf("== KxPlayer with a big DefaultPlayList.xml, %d runs each (median, min-max) ==\n",
              runs);
  std::fflush(stdout);
  double peak0 = -1, held0 = -1, all0 = -1;
  for (const Case &k : cases) {
    if (k.entries > largest)
      continue;
    QByteArray bytes;
    if (k.entries > 0)
      bytes = ListBytes(k.entries, k.existing ? work.path() + "/media/" : QString());
    // LoadAvailList checks every entry's file; off, the list is read as it is.
    WriteFileAtomic(ini, k.existing ? QByteArray("[PlayList]\r\nLoadAvailList=1\r\n")
                                    : QByteArray("[PlayList]\r\nLoadAvailList=0\r\n"));
    std::vector<double> shown, ready, stall, peak, held, all, close, save;
    int pings = 0;
    std::string fault;
    for (int i = 0; i < runs; ++i) {
      QFile::remove(list);
      if (k.entries > 0)
        WriteFileAtomic(list, bytes);
      const Run r = Measure(x, player.toStdString(), appDir, k.entries, env);
      if (!r.ok) {
        fault = r.fault;
        continue;
      }
      shown.push_back(r.shownMs);
      ready.push_back(r.readyMs);
      stall.push_back(r.stallMs);
      peak.push_back(double(r.peakLoadKb));
      held.push_back(double(r.heldKb));
      all.push_back(double(r.peakAllKb));
      close.push_back(r.closeMs);
      if (r.saveMs >= 0)
        save.push_back(r.saveMs);
      pings += r.pings;
    }
    std::printf("-- %s entries (%.1f MiB file)%s\n", k.label, double(bytes.size()) / 1048576.0,
                fault.empty() ? "" : ("   FAULT: " + fault).c_str());
    if (shown.empty())
      continue;
    std::printf("   start -> window shown              %s\n", Spread(shown).c_str());
    std::printf("   start -> list loaded               %s\n", Spread(ready).c_str());
    std::printf("   longest window-thread stall        %s  (%d pings)\n", Spread(stall).c_str(),
                pings);
    std::printf("   peak resident up to the loaded list %s\n", MiB(peak).c_str());
    std::printf("   resident once loaded               %s\n", MiB(held).c_str());
    std::printf("   peak of the run, save included     %s\n", MiB(all).c_str());
    std::printf("   close -> process gone              %s\n", Spread(close).c_str());
    if (!save.empty())
      std::printf("   save at close (in the process)     %s\n", Spread(save).c_str());
    if (k.entries == 0) {
      peak0 = Median(peak), held0 = Median(held), all0 = Median(all);
    } else if (peak0 > 0) {
      const double n = k.entries;
      std::printf("   per entry over no list: peak %.0f B, held %.0f B, run's peak %.0f B\n",
                  (Median(peak) - peak0) * 1024.0 / n, (Median(held) - held0) * 1024.0 / n,
                  (Median(all) - all0) * 1024.0 / n);
    }
    std::fflush(stdout);
  }
  shm_unlink(
      TMapFile::BlockNameFor(QString::fromStdString(instance), QString::fromStdString(runtime))
          .toUtf8()
          .constData());
  return 0;
}
