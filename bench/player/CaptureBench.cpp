// Live video with recording from the test devices (640×480 YUY2 at 25 fps
// and the test tone, as the player takes them by default), KxPlayer as a
// real process against gst-launch-1.0 doing the same work: the same
// sources, a tee to the AVI writer and to a preview in an X window
// (ximagesink). From the kernel, for each side: the CPU time (user +
// system) over the same span of steady recording, the resident memory at
// its end, and KxPlayer's memory as an idle window before it starts; the
// frames each file holds. The two sides alternate within each pair (which
// one goes first swaps); the ratios are medians of the pairs' ratios.
// KxPlayer is driven as a user would: a click on its tool bar's record
// button, then on its stop button, both found where the screen shows them;
// each file's length tells whether the stop landed. Needs an X display
// without a window manager (Xvfb), xdotool and ffprobe.
// Usage: kxplayer_capture_bench [seconds] [pairs]   (default 30 s, 7 pairs)
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BenchProcess.h"
#include "RootScreen.h"
#include "TMapFile.h"

namespace {

// Video frames in a file, read by ffprobe.
int FramesIn(const QString &file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                      "stream=nb_read_frames", "-of", "csv=p=0", file});
  p.waitForFinished(120000);
  return p.readAllStandardOutput().trimmed().toInt();
}

// The length of a file's video in seconds, read by ffprobe.
double SecondsIn(const QString &file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=duration",
                      "-of", "csv=p=0", file});
  p.waitForFinished(120000);
  return p.readAllStandardOutput().trimmed().toDouble();
}

QString Xdotool(const QStringList &args) {
  QProcess p;
  p.start("xdotool", args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void Drain(Child &c) {
  char chunk[4096];
  pollfd p{c.err, POLLIN, 0};
  while (c.err >= 0 && poll(&p, 1, 0) > 0 && read(c.err, chunk, sizeof chunk) > 0) {
  }
}

// Sleeps ms while keeping the child's stderr drained.
void Pause(Child &c, int ms) {
  const long long end = NowUs() + ms * 1000LL;
  while (NowUs() < end) {
    Drain(c);
    usleep(20000);
  }
}

// The newest AVI in folder and its size.
QFileInfo NewestAvi(const QString &folder) {
  const QFileInfoList files = QDir(folder).entryInfoList({"*.avi"}, QDir::Files, QDir::Time);
  return files.isEmpty() ? QFileInfo() : files.first();
}

// The bottom tool bar's buttons as the screen shows them, left to right:
// the x of each icon's centre on the bar's middle row y, between left and
// right. The bar's own colour is the commonest in a band around y; columns
// with other pixels form an icon, and a gap of a few pixels ends one (a
// thin separator line is no button).
std::vector<int> ToolBarButtons(const QImage &screen, int left, int right, int y) {
  constexpr int kHalf = 8, kGap = 5, kThinnest = 4, kApart = 48;
  std::map<QRgb, int> counts;
  for (int row = y - kHalf; row <= y + kHalf; ++row)
    for (int x = left; x < right; ++x)
      ++counts[screen.pixel(x, row) & 0xffffff];
  QRgb bar = 0;
  int most = 0;
  for (const auto &[colour, n] : counts)
    if (n > most) {
      most = n;
      bar = colour;
    }
  auto marked = [&](int x) {
    for (int row = y - kHalf; row <= y + kHalf; ++row) {
      const QRgb c = screen.pixel(x, row);
      if (std::abs(qRed(c) - qRed(bar)) > kApart || std::abs(qGreen(c) - qGreen(bar)) > kApart ||
          std::abs(qBlue(c) - qBlue(bar)) > kApart)
        return true;
    }
    return false;
  };
  std::vector<int> centres;
  int start = -1, last = -1;
  for (int x = left; x <= right; ++x) {
    if (x < right && marked(x)) {
      if (start < 0 || x - last > kGap) {
        if (start >= 0 && last - start + 1 >= kThinnest)
          centres.push_back((start + last) / 2);
        start = x;
      }
      last = x;
    }
  }
  if (start >= 0 && last - start + 1 >= kThinnest)
    centres.push_back((start + last) / 2);
  return centres;
}

struct TRun {
  double cpuMs = -1, rssMb = -1, idleMb = -1;
  int frames = -1;
  double seconds = 0; // of the file's video
};

// KxPlayer: its window, idle; a click on record, the span measured, a
// click on stop; the file once it is complete.
TRun Ours(const std::string &player, const QString &appDir, const std::vector<std::string> &env,
          int seconds) {
  TRun run;
  QDir(appDir + "Record").removeRecursively();
  Child c = Spawn({player}, env);
  QString window;
  for (int i = 0; i < 100 && window.isEmpty(); ++i) {
    Pause(c, 100);
    window = Xdotool({"search", "--pid", QString::number(c.pid), "--name", "Vidora"})
                 .split('\n')
                 .value(0);
  }
  if (window.isEmpty()) {
    std::printf("player: no window\n");
    Reap(c, true);
    return run;
  }
  // The window shown, its devices listed: what a user would have open.
  Pause(c, 2000);
  run.idleMb = double(ProcStatusKb(c.pid, "VmRSS")) / 1024.0;
  // The window sits at the screen's corner (no window manager); the bottom
  // tool bar's row of buttons is found on the screen as a user sees it:
  // open, play, pause, stop, previous, next, video, record, ... (the
  // snapshot button comes after record once a picture shows).
  const QStringList geometry = Xdotool({"getwindowgeometry", "--shell", window}).split('\n');
  auto field = [&geometry](const char *name) {
    return geometry.filter(QLatin1String(name)).value(0).section('=', 1).toInt();
  };
  const int left = field("X="), width = field("WIDTH="), height = field("HEIGHT=");
  const int row = field("Y=") + height - 42;
  TRootScreen screen;
  const std::vector<int> buttons =
      screen.Ok() ? ToolBarButtons(screen.Grab(), left, left + width, row) : std::vector<int>{};
  if (buttons.size() < 8) {
    std::printf("player: %zu buttons found on the tool bar\n", buttons.size());
    Reap(c, true);
    return run;
  }
  const QString y = QString::number(row);
  Xdotool({"mousemove", QString::number(buttons[7]), y, "click", "1"});
  Pause(c, 1000);
  const QFileInfo started = NewestAvi(appDir + "Record");
  if (!started.exists()) {
    std::printf("player: the click on the record button started no recording\n");
    Reap(c, true);
    return run;
  }
  const double cpu0 = ProcCpuMs(c.pid);
  Pause(c, seconds * 1000);
  run.cpuMs = ProcCpuMs(c.pid) - cpu0;
  run.rssMb = double(ProcStatusKb(c.pid, "VmRSS")) / 1024.0;
  Xdotool({"mousemove", QString::number(buttons[3]), y, "click", "1"});
  // Complete once its size stays put (the index is written at the end).
  qint64 last = -1;
  for (int i = 0; i < 100; ++i) {
    Pause(c, 200);
    const qint64 size = NewestAvi(appDir + "Record").size();
    if (size == last)
      break;
    last = size;
  }
  Reap(c, true);
  run.frames = FramesIn(started.absoluteFilePath());
  run.seconds = SecondsIn(started.absoluteFilePath());
  // From the record click to the stop click: the span, the second before
  // it and the time the click takes.
  if (run.seconds > seconds + 4)
    std::printf("player: the stop click did not end the recording (%.1f s in its file)\n",
                run.seconds);
  return run;
}

// The same work as one gst-launch-1.0 line; an interrupt after the span
// measured ends it as -e has it: end of stream first, so its file completes.
TRun Theirs(const QString &file, int seconds) {
  TRun run;
  const std::vector<std::string> args = {
      "/usr/bin/gst-launch-1.0",
      "-q",
      "-e",
      "videotestsrc",
      "is-live=true",
      "!",
      "videobalance",
      "!",
      "videoconvert",
      "!",
      "videoscale",
      "!",
      "video/x-raw,format=YUY2,width=640,height=480,framerate=25/1,pixel-aspect-ratio=1/1",
      "!",
      "tee",
      "name=t",
      "t.",
      "!",
      "queue",
      "max-size-buffers=0",
      "max-size-time=3000000000",
      "max-size-bytes=0",
      "!",
      "avimux",
      "name=m",
      "!",
      "filesink",
      "location=" + file.toStdString(),
      "t.",
      "!",
      "queue",
      "leaky=downstream",
      "max-size-buffers=2",
      "max-size-time=0",
      "max-size-bytes=0",
      "!",
      "videoconvert",
      "!",
      "videoscale",
      "!",
      "ximagesink",
      "audiotestsrc",
      "is-live=true",
      "volume=0.2",
      "!",
      "audioconvert",
      "!",
      "audioresample",
      "!",
      "audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=2",
      "!",
      "queue",
      "max-size-buffers=0",
      "max-size-bytes=0",
      "max-size-time=3000000000",
      "!",
      "m."};
  Child g = Spawn(args, {});
  Pause(g, 1000);
  const double cpu0 = ProcCpuMs(g.pid);
  Pause(g, seconds * 1000);
  run.cpuMs = ProcCpuMs(g.pid) - cpu0;
  run.rssMb = double(ProcStatusKb(g.pid, "VmRSS")) / 1024.0;
  kill(g.pid, SIGINT);
  Reap(g, false);
  run.frames = FramesIn(file);
  run.seconds = SecondsIn(file);
  return run;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr, "kxplayer_capture_bench: needs DISPLAY\n");
    return 2;
  }
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
  const int pairs = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
  QTemporaryDir work;
  const QString player = CopyPlayer(work.path());
  if (player.isEmpty())
    return 2;
  const QString appDir = QFileInfo(player).absolutePath() + "/";
  const std::string runtime = work.filePath("rt").toStdString();
  QDir().mkpath(QString::fromStdString(runtime));
  chmod(runtime.c_str(), 0700);
  const std::string instance =
      "kxbench-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  // The ad host: a closed port on 127.0.0.1 (port 9 is never served here).
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime,
                                        "VIDORA_INSTANCE_NAME=" + instance, "VIDORA_TEST_DEVICES=1",
                                        "VIDORA_AD_HOST=http://127.0.0.1:9/"};
  std::printf("live video with recording, %d s, %d pairs\n", seconds, pairs);
  std::fflush(stdout);
  std::vector<double> kxCpu, glCpu, kxRss, glRss, kxIdle, kxGrowth;
  std::vector<double> kxFrames, glFrames;
  for (int i = 0; i < pairs; ++i) {
    TRun mine, theirs;
    for (int side : {i % 2, 1 - i % 2}) {
      if (side == 0)
        mine = Ours(player.toStdString(), appDir, env, seconds);
      else
        theirs = Theirs(work.filePath("reference.avi"), seconds);
    }
    // A file of 25 fps without a dropped frame holds 25 per second of it.
    std::printf("pair %d: KxPlayer cpu %6.0f ms rss %5.1f MB (idle %5.1f) frames %d in %.2f s | "
                "gst-launch cpu %6.0f ms rss %5.1f MB frames %d in %.2f s\n",
                i + 1, mine.cpuMs, mine.rssMb, mine.idleMb, mine.frames, mine.seconds, theirs.cpuMs,
                theirs.rssMb, theirs.frames, theirs.seconds);
    std::fflush(stdout);
    if (mine.cpuMs <= 0 || theirs.cpuMs <= 0)
      continue;
    kxCpu.push_back(mine.cpuMs);
    glCpu.push_back(theirs.cpuMs);
    kxRss.push_back(mine.rssMb);
    glRss.push_back(theirs.rssMb);
    kxIdle.push_back(mine.idleMb);
    kxGrowth.push_back(mine.rssMb - mine.idleMb);
    kxFrames.push_back(mine.seconds > 0 ? mine.frames / (25.0 * mine.seconds) : -1);
    glFrames.push_back(theirs.seconds > 0 ? theirs.frames / (25.0 * theirs.seconds) : -1);
  }
  std::printf("== %d s of live video with recording, %zu pairs ==\n", seconds, kxCpu.size());
  std::printf("CPU time     KxPlayer %s\n", Spread(kxCpu).c_str());
  std::printf("             gst-launch %s\n", Spread(glCpu).c_str());
  std::printf("             ratio (median of the pairs) %.2f\n", PairRatio(kxCpu, glCpu));
  std::printf("resident     KxPlayer %s\n", Spread(kxRss, "MB").c_str());
  std::printf("             gst-launch %s\n", Spread(glRss, "MB").c_str());
  std::printf("             KxPlayer as an idle window %s\n", Spread(kxIdle, "MB").c_str());
  std::printf("             KxPlayer's growth over its idle window %s\n",
              Spread(kxGrowth, "MB").c_str());
  std::printf("             growth / gst-launch (median of the pairs, goal <= 1.5) %.2f\n",
              PairRatio(kxGrowth, glRss));
  auto low = [](const std::vector<double> &v) {
    return v.empty() ? -1.0 : *std::min_element(v.begin(), v.end());
  };
  std::printf("frames in the file per 1/25 s of it (1.000: none dropped): KxPlayer median %.3f "
              "lowest %.3f, gst-launch median %.3f lowest %.3f\n",
              Median(kxFrames), low(kxFrames), Median(glFrames), low(glFrames));
  shm_unlink(
      TMapFile::BlockNameFor(QString::fromStdString(instance), QString::fromStdString(runtime))
          .toStdString()
          .c_str());
  return 0;
}
