// KxPlayer against gst-play-1.0 on the same 30-second 720p H.264 file:
//  - time from process start to the first video frame shown (median of runs),
//    and KxPlayer's time to its window with a dead ad host;
//  - CPU time (user + system) to play the file to its end, with the sinks as
//    shipped and with the same fakesinks for both.
// Needs an X display (DISPLAY).
// Usage: kxplayer_playback_bench [runs] [file] [startup]   ("startup": no CPU part)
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
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BenchProcess.h"
#include "TMapFile.h"

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr, "kxplayer_playback_bench: needs DISPLAY\n");
    return 2;
  }
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  QTemporaryDir work;
  const QString player = CopyPlayer(work.path());
  if (player.isEmpty())
    return 2;
  QString media = argc > 2 ? QFileInfo(argv[2]).absoluteFilePath() : work.filePath("hd30.mp4");
  if (argc <= 2) {
    std::printf("generating a 30 s 1280x720 H.264 + AAC file ...\n");
    std::fflush(stdout);
    const int rc =
        QProcess::execute("gst-launch-1.0", {"-q",
                                             "videotestsrc",
                                             "num-buffers=750",
                                             "pattern=ball",
                                             "!",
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
                                             "location=" + media,
                                             "audiotestsrc",
                                             "num-buffers=1292",
                                             "samplesperbuffer=1024",
                                             "!",
                                             "audio/x-raw,rate=44100,channels=2",
                                             "!",
                                             "audioconvert",
                                             "!",
                                             "avenc_aac",
                                             "!",
                                             "m."});
    if (rc != 0)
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
  // A socket bound to a free port of 127.0.0.1; -1 when there is none.
  auto loopback = [](int &port) {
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
  };
  // A host that never answers: a listener on 127.0.0.1 that accepts no one.
  int silentPort = 0, closedPort = 0;
  const int silent = loopback(silentPort);
  if (silent < 0 || listen(silent, 64) != 0)
    return 2;
  const std::string deadHost = "http://127.0.0.1:" + std::to_string(silentPort) + "/";
  // The other runs: a closed port on 127.0.0.1, every try refused at once
  // (never the build's address, which would ask a name server).
  const int probe = loopback(closedPort);
  if (probe < 0)
    return 2;
  close(probe); // bound, never listening, now closed: connections are refused
  const std::string closedHost = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
  // The single-copy block the children make (their runtime folder, our display).
  const std::string block =
      TMapFile::BlockNameFor(QString::fromStdString(instance), QString::fromStdString(runtime))
          .toStdString();

  // ---- start-up to the first frame
  std::vector<double> kx, kxShown, kxDead, gp, gpX;
  for (int i = 0; i < runs; ++i) {
    for (bool dead : {false, true}) {
      auto env = common;
      env.push_back("VIDORA_FIRST_FRAME=quit");
      // A host that never answers: start-up must not wait for it.
      env.push_back("VIDORA_AD_HOST=" + (dead ? deadHost : closedHost));
      Child c = Spawn({player.toStdString(), file}, env);
      long long shown = -1;
      const long long frame = WaitLine(
          c,
          [&](const std::string &line, long long) -> long long {
            if (line.rfind("VIDORA_SHOWN ", 0) == 0)
              shown = std::stoll(line.substr(13));
            if (line.rfind("VIDORA_FIRST_FRAME ", 0) == 0)
              return std::stoll(line.substr(19));
            return -1;
          },
          20000);
      if (dead) {
        if (shown > 0)
          kxDead.push_back(double(shown - c.startUs) / 1000.0);
      } else {
        if (frame > 0)
          kx.push_back(double(frame - c.startUs) / 1000.0);
        if (shown > 0)
          kxShown.push_back(double(shown - c.startUs) / 1000.0);
      }
      Reap(c, true);
    }
    // gst-play: the video sink logs the buffer it prerolls, which it shows
    // at once (show-preroll-frame); the line's arrival is the time. Its own
    // sink choice first probes GL and KMS sinks, so also with ximagesink.
    for (bool xImage : {false, true}) {
      std::vector<std::string> args = {"/usr/bin/gst-play-1.0", "--no-interactive", fakeAudio};
      if (xImage)
        args.push_back("--videosink=ximagesink");
      args.push_back(file);
      Child g = Spawn(args, {"GST_DEBUG=basesink:5", "GST_DEBUG_NO_COLOR=1"});
      const long long t = WaitLine(
          g,
          [](const std::string &line, long long arrived) -> long long {
            return line.find("preroll buffer") != std::string::npos &&
                           line.find("imagesink") != std::string::npos
                       ? arrived
                       : -1;
          },
          20000);
      if (t > 0)
        (xImage ? gpX : gp).push_back(double(t - g.startUs) / 1000.0);
      Reap(g, true);
    }
  }
  std::printf("== start-up, median of %d runs ==\n", runs);
  std::printf("KxPlayer    process start -> first frame shown  %s\n", Spread(kx).c_str());
  std::printf("gst-play    process start -> first frame shown  %s\n", Spread(gp).c_str());
  std::printf("gst-play    the same with --videosink=ximagesink  %s\n", Spread(gpX).c_str());
  std::printf("ratio KxPlayer / gst-play (own sink choice)     %8.2f\n", Median(kx) / Median(gp));
  std::printf("ratio KxPlayer / gst-play (ximagesink)          %8.2f\n", Median(kx) / Median(gpX));
  std::printf("KxPlayer    start -> window, ad port closed      %s\n", Spread(kxShown).c_str());
  std::printf("KxPlayer    same, ad host silent (127.0.0.1)    %s\n", Spread(kxDead).c_str());
  std::printf("ratio silent / closed (goal <= 1.05)            %8.2f\n",
              Median(kxDead) / Median(kxShown));
  std::fflush(stdout);

  if (argc > 3 && std::string(argv[3]) == "startup") {
    shm_unlink(block.c_str());
    return 0;
  }
  // ---- CPU time to play the whole file
  std::printf("== CPU time to play the 30 s file to its end ==\n");
  std::fflush(stdout);
  // Rows: as shipped (gst-play picks its own video sink), gst-play with
  // ximagesink (what it settles on under plain X), and both with fakesinks.
  enum Row { Shipped, XImage, FakeSinks };
  for (Row row : {Shipped, XImage, FakeSinks}) {
    auto env = common;
    std::vector<std::string> gpArgs = {"/usr/bin/gst-play-1.0", "--no-interactive", fakeAudio};
    if (row == FakeSinks) {
      env.push_back("VIDORA_VIDEO_SINK=fakesink sync=true");
      gpArgs.push_back("--videosink=fakesink sync=true");
    } else if (row == XImage) {
      gpArgs.push_back("--videosink=ximagesink");
    }
    gpArgs.push_back(file);
    Child c = Spawn({player.toStdString(), file}, env);
    // KxPlayer stays open after the end: give it the length and a margin.
    usleep(32 * 1000000);
    const double kxCpu = Reap(c, true);
    Child g = Spawn(gpArgs, {});
    const double gpCpu = Reap(g, false); // gst-play ends at the end of its list
    const char *label = row == Shipped
                            ? "as shipped (KxPlayer appsink->widget, gst-play own choice)"
                        : row == XImage ? "KxPlayer as shipped, gst-play --videosink=ximagesink"
                                        : "video and audio to fakesink (sync) in both";
    std::printf("%s\n  KxPlayer %8.0f ms   gst-play %8.0f ms   ratio %.2f\n", label, kxCpu, gpCpu,
                kxCpu / gpCpu);
    std::fflush(stdout);
  }
  // The single-copy block of this run's own name.
  shm_unlink(block.c_str());
  return 0;
}
