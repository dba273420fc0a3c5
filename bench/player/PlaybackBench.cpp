// KxPlayer against gst-play-1.0 (--videosink=ximagesink) on the same
// 30-second 720p H.264 + AAC file, both seen from outside the same way:
//  - start: from process start to the first frame on the screen, found as
//    the file's marker colour (its background) on the root window;
//  - play: CPU time (user + system, from the kernel) and peak resident
//    memory to play the file to its end (gst-play ends there; KxPlayer's
//    picture goes black when its list ends);
//  - window: KxPlayer's start to its window with a silent ad host against
//    a closed port (its own report);
//  - pixels: a still picture shown by both at the same size, compared.
// The two sides alternate within each pair (which one goes first swaps), so
// a shared machine's load falls on both; the ratios are medians of the
// pairs' ratios. Needs an X display without a window manager (Xvfb with a
// 24-bit screen).
// Usage: kxplayer_playback_bench [pairs] [file] [start|play|window|pixels]
//   (default 7 pairs, a generated file, every part)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchProcess.h"
#include "RootScreen.h"
#include "TMapFile.h"

namespace {

// The generated file's background (videotestsrc's ball on it).
constexpr TMarker kMarker{0xc0, 0x00, 0xc0};
// The still picture's border, found on the screen to place the picture.
constexpr TMarker kBorder{0xff, 0x00, 0x00, 60};
// Enough samples of the marker that it is a picture, not a stray pixel.
constexpr int kSeen = 40;

bool Generate(const QString &file, const QStringList &video, int frames) {
  QStringList args = {"-q", "videotestsrc", "num-buffers=" + QString::number(frames)};
  args << video;
  args << QStringList{"!",
                      "video/x-raw,width=1280,height=720,framerate=25/1",
                      "!",
                      "videoconvert",
                      "!",
                      "x264enc",
                      "key-int-max=25",
                      "speed-preset=ultrafast",
                      "!",
                      "h264parse",
                      "!",
                      "mp4mux",
                      "name=m",
                      "!",
                      "filesink",
                      "location=" + file,
                      "audiotestsrc",
                      "num-buffers=" + QString::number(frames * 1764 / 1024 + 1),
                      "samplesperbuffer=1024",
                      "!",
                      "audio/x-raw,rate=44100,channels=2",
                      "!",
                      "audioconvert",
                      "!",
                      "avenc_aac",
                      "!",
                      "m."};
  return QProcess::execute("gst-launch-1.0", args) == 0;
}

// A socket bound to a free port of 127.0.0.1; -1 when there is none.
int Loopback(int &port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t addrLen = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &addrLen) != 0)
    return -1;
  port = ntohs(addr.sin_port);
  return fd;
}

// Keeps a child's stderr drained, so it never blocks on a full pipe.
void Drain(Child &c) {
  char chunk[4096];
  pollfd p{c.err, POLLIN, 0};
  while (c.err >= 0 && poll(&p, 1, 0) > 0 && read(c.err, chunk, sizeof chunk) > 0) {
  }
}

// Waits until the marker is on the screen; the time (absolute µs) or -1.
long long WaitMarker(TRootScreen &screen, Child &c, int timeoutMs) {
  const long long deadline = NowUs() + timeoutMs * 1000LL;
  while (NowUs() < deadline) {
    Drain(c);
    if (screen.CountMarker(kMarker) >= kSeen)
      return NowUs();
    usleep(2000);
  }
  return -1;
}

struct TPlayRun {
  double firstMs = -1, cpuMs = -1, peakKb = -1;
};

// KxPlayer to the end of the file: the picture leaves the screen when the
// list has ended; its CPU time is read then, before it is asked to end.
TPlayRun PlayOurs(TRootScreen &screen, const std::string &player, const std::string &file,
                  const std::vector<std::string> &env) {
  TPlayRun run;
  Child c = Spawn({player, file}, env);
  const long long first = WaitMarker(screen, c, 20000);
  if (first > 0) {
    run.firstMs = double(first - c.startUs) / 1000.0;
    const long long deadline = NowUs() + 60 * 1000000LL;
    int gone = 0;
    while (NowUs() < deadline) {
      Drain(c);
      run.peakKb = std::max<double>(run.peakKb, double(ProcStatusKb(c.pid, "VmHWM")));
      // Twice in a row: the ball never covers the whole background.
      gone = screen.CountMarker(kMarker) < kSeen ? gone + 1 : 0;
      if (gone >= 2)
        break;
      usleep(20000);
    }
    if (gone >= 2)
      run.cpuMs = ProcCpuMs(c.pid);
  }
  Reap(c, true);
  return run;
}

// gst-play ends at the end of its list: its CPU time comes with its end.
TPlayRun PlayTheirs(TRootScreen &screen, const std::vector<std::string> &args) {
  TPlayRun run;
  Child g = Spawn(args, {});
  const long long first = WaitMarker(screen, g, 20000);
  if (first > 0)
    run.firstMs = double(first - g.startUs) / 1000.0;
  for (;;) {
    Drain(g);
    const long kb = ProcStatusKb(g.pid, "VmHWM");
    run.peakKb = std::max<double>(run.peakKb, double(kb));
    int status = 0;
    rusage ru{};
    if (wait4(g.pid, &status, WNOHANG, &ru) == g.pid) {
      run.cpuMs = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
                  double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
      g.pid = -1;
      break;
    }
    if (NowUs() - g.startUs > 60 * 1000000LL)
      break;
    usleep(20000);
  }
  if (g.pid > 0)
    Reap(g, true);
  else if (g.err >= 0)
    close(g.err);
  if (first < 0)
    run.cpuMs = -1;
  return run;
}

void PrintRow(const char *what, const std::vector<double> &ours, const std::vector<double> &theirs,
              const char *unit) {
  std::printf("%-34s KxPlayer %s\n", what, Spread(ours, unit).c_str());
  std::printf("%-34s gst-play %s\n", "", Spread(theirs, unit).c_str());
  std::printf("%-34s ratio (median of the pairs) %.2f\n", "", PairRatio(ours, theirs));
  std::fflush(stdout);
}

// The picture's part of a screen: the border's bounding box, less the
// border (a few pixels more, where scaling blends it with the picture).
QImage PictureOf(const QImage &screen, int inset) {
  const QRect box = TRootScreen::BoundsOf(screen, kBorder);
  if (box.width() <= 2 * inset || box.height() <= 2 * inset)
    return {};
  return screen.copy(box.adjusted(inset, inset, -inset, -inset));
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  TRootScreen screen;
  if (qEnvironmentVariableIsEmpty("DISPLAY") || !screen.Ok()) {
    std::fprintf(stderr, "kxplayer_playback_bench: needs DISPLAY (a 24-bit X screen)\n");
    return 2;
  }
  const int pairs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  const std::string part = argc > 3 ? argv[3] : "";
  auto wanted = [&](const char *name) { return part.empty() || part == name; };
  QTemporaryDir work;
  const QString player = CopyPlayer(work.path());
  if (player.isEmpty())
    return 2;
  const QString appDir = QFileInfo(player).absolutePath() + "/";
  QString media = argc > 2 ? QFileInfo(argv[2]).absoluteFilePath() : work.filePath("hd30.mp4");
  if (argc <= 2) {
    std::printf("generating a 30 s 1280x720 H.264 + AAC file ...\n");
    std::fflush(stdout);
    if (!Generate(media, {"pattern=ball", "background-color=0xffc000c0"}, 750))
      return 2;
  }
  const std::string file = media.toStdString();
  const std::string runtime = work.filePath("rt").toStdString();
  QDir().mkpath(QString::fromStdString(runtime));
  chmod(runtime.c_str(), 0700);
  const std::string instance =
      "kxbench-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  const std::vector<std::string> common = {"XDG_RUNTIME_DIR=" + runtime,
                                           "VIDORA_INSTANCE_NAME=" + instance,
                                           "VIDORA_AUDIO_SINK=fakesink sync=true"};
  const std::string fakeAudio = "--audiosink=fakesink sync=true";
  int silentPort = 0, closedPort = 0;
  const int silent = Loopback(silentPort);
  if (silent < 0 || listen(silent, 64) != 0)
    return 2;
  const std::string deadHost = "http://127.0.0.1:" + std::to_string(silentPort) + "/";
  // Every try refused at once (never the build's address, which would ask
  // a name server).
  const int probe = Loopback(closedPort);
  if (probe < 0)
    return 2;
  close(probe);
  const std::string closedHost = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
  const std::string block =
      TMapFile::BlockNameFor(QString::fromStdString(instance), QString::fromStdString(runtime))
          .toStdString();
  auto ours = common;
  ours.push_back("VIDORA_AD_HOST=" + closedHost);
  // Each run starts with the one file in its list: the list of the run
  // before would play on after it.
  auto freshList = [&] { QFile::remove(appDir + "DefaultPlayList.xml"); };
  const std::vector<std::string> gstPlay = {"/usr/bin/gst-play-1.0", "--no-interactive", fakeAudio,
                                            "--videosink=ximagesink", file};

  if (wanted("start")) {
    std::vector<double> kx, gp;
    for (int i = 0; i < pairs; ++i) {
      double mine = -1, theirs = -1;
      for (int side : {i % 2, 1 - i % 2}) {
        if (side == 0) {
          freshList();
          Child c = Spawn({player.toStdString(), file}, ours);
          const long long t = WaitMarker(screen, c, 20000);
          mine = t > 0 ? double(t - c.startUs) / 1000.0 : -1;
          Reap(c, true);
        } else {
          Child g = Spawn(gstPlay, {});
          const long long t = WaitMarker(screen, g, 20000);
          theirs = t > 0 ? double(t - g.startUs) / 1000.0 : -1;
          Reap(g, true);
        }
        usleep(200000); // the screen settles (the last window has gone)
      }
      if (mine > 0 && theirs > 0) {
        kx.push_back(mine);
        gp.push_back(theirs);
      }
    }
    std::printf("== start to the first 720p frame on the screen, %zu pairs ==\n", kx.size());
    PrintRow("process start -> marker on screen", kx, gp, "ms");
  }

  if (wanted("play")) {
    std::vector<double> kxCpu, gpCpu, kxMem, gpMem;
    for (int i = 0; i < pairs; ++i) {
      TPlayRun mine, theirs;
      for (int side : {i % 2, 1 - i % 2}) {
        if (side == 0) {
          freshList();
          mine = PlayOurs(screen, player.toStdString(), file, ours);
        } else {
          theirs = PlayTheirs(screen, gstPlay);
        }
        usleep(200000);
      }
      if (mine.cpuMs > 0 && theirs.cpuMs > 0) {
        kxCpu.push_back(mine.cpuMs);
        gpCpu.push_back(theirs.cpuMs);
        kxMem.push_back(mine.peakKb / 1024.0);
        gpMem.push_back(theirs.peakKb / 1024.0);
      }
    }
    std::printf("== playing the 30 s file to its end, %zu pairs ==\n", kxCpu.size());
    PrintRow("CPU time (user + system)", kxCpu, gpCpu, "ms");
    PrintRow("peak resident memory", kxMem, gpMem, "MB");
  }

  if (wanted("window")) {
    std::vector<double> closedRuns, silentRuns;
    for (int i = 0; i < pairs; ++i) {
      for (bool dead : {i % 2 == 0, i % 2 != 0}) {
        freshList();
        auto env = common;
        env.push_back("VIDORA_FIRST_FRAME=quit");
        env.push_back("VIDORA_AD_HOST=" + (dead ? deadHost : closedHost));
        Child c = Spawn({player.toStdString(), file}, env);
        const long long shown = WaitLine(
            c,
            [](const std::string &line, long long) -> long long {
              return line.rfind("VIDORA_SHOWN ", 0) == 0 ? std::stoll(line.substr(13)) : -1;
            },
            20000);
        if (shown > 0)
          (dead ? silentRuns : closedRuns).push_back(double(shown - c.startUs) / 1000.0);
        Reap(c, true);
      }
    }
    std::printf("== KxPlayer start -> window (its own report), %d pairs ==\n", pairs);
    std::printf("ad port closed                     %s\n", Spread(closedRuns).c_str());
    std::printf("ad host silent (127.0.0.1)         %s\n", Spread(silentRuns).c_str());
    std::printf("ratio silent / closed (goal <= 1.05)          %.2f\n",
                Median(silentRuns) / Median(closedRuns));
    std::fflush(stdout);
  }

  if (wanted("pixels")) {
    // A still picture in a red border: the border shows where each side
    // put the picture; inside it both must show the same pixels. One frame
    // frozen: the pattern's noise corner changes from frame to frame, and
    // the two sides are grabbed at different frames.
    const QString still = work.filePath("still.mp4");
    if (!Generate(still,
                  {"pattern=smpte", "!", "video/x-raw,width=1200,height=640", "!", "videobox",
                   "top=-40", "bottom=-40", "left=-40", "right=-40", "fill=red", "!", "imagefreeze",
                   "num-buffers=75"},
                  75)) {
      std::printf("pixels: the still file cannot be made\n");
      return 2;
    }
    freshList();
    Child c = Spawn({player.toStdString(), still.toStdString()}, ours);
    usleep(2500000); // long past the first frame: the frames of the shown size are on
    Drain(c);
    const QImage oursShot = screen.Grab();
    Reap(c, true);
    const QRect oursBox = TRootScreen::BoundsOf(oursShot, kBorder);
    if (oursBox.isEmpty()) {
      std::printf("pixels: KxPlayer's picture is not on the screen\n");
      return 1;
    }
    usleep(300000);
    // The tool scales to the size KxPlayer shows, with the usual elements.
    const std::string caps = "video/x-raw,width=" + std::to_string(oursBox.width()) +
                             ",height=" + std::to_string(oursBox.height());
    Child g =
        Spawn({"/usr/bin/gst-launch-1.0", "-q", "filesrc", "location=" + still.toStdString(), "!",
               "decodebin", "!", "videoconvert", "!", "videoscale", "!", caps, "!", "ximagesink"},
              {});
    usleep(2500000);
    Drain(g);
    const QImage theirsShot = screen.Grab();
    Reap(g, true);
    const int inset = 4;
    const QImage a = PictureOf(oursShot, inset), b = PictureOf(theirsShot, inset);
    std::printf("== the same still picture, %dx%d on the screen ==\n", oursBox.width(),
                oursBox.height());
    if (a.isNull() || a.size() != b.size()) {
      std::printf("sizes differ: KxPlayer %dx%d, gst-launch %dx%d\n", a.width(), a.height(),
                  b.width(), b.height());
      return 1;
    }
    // VIDORA_BENCH_SHOTS names a folder for the two pictures, to look at.
    const QString shots = qEnvironmentVariable("VIDORA_BENCH_SHOTS");
    if (!shots.isEmpty()) {
      a.save(shots + "/kxplayer.ppm");
      b.save(shots + "/gst-launch.ppm");
    }
    long long sum = 0, over = 0;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
      const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
      const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
      for (int x = 0; x < a.width(); ++x) {
        const int d =
            std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                      std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
        sum += d;
        worst = std::max(worst, d);
        over += d > 8 ? 1 : 0;
      }
    }
    const double n = double(a.width()) * a.height();
    std::printf("inside the border: mean difference %.2f, largest %d, pixels off by more than 8: "
                "%.3f %%\n",
                double(sum) / n, worst, 100.0 * double(over) / n);
    std::fflush(stdout);
  }
  shm_unlink(block.c_str());
  return 0;
}
