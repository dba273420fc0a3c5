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
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TMapFile.h"
#include <vector>

extern char **environ;

namespace {

long long NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

struct Child {
  pid_t pid = -1;
  int err = -1; // read end of the child's stderr
  long long startUs = 0;
};

// Starts program directly (no shell) with extra environment entries; stderr
// comes back through a pipe, stdout goes to /dev/null.
Child Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv) {
  Child c;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return c;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    env.emplace_back(*e);
  for (const std::string &x : extraEnv)
    env.push_back(x);
  std::vector<char *> cargv, cenv;
  for (const auto &a : argv)
    cargv.push_back(const_cast<char *>(a.c_str()));
  cargv.push_back(nullptr);
  for (auto &e : env)
    cenv.push_back(e.data());
  cenv.push_back(nullptr);
  c.startUs = NowUs();
  if (posix_spawn(&c.pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0)
    c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  c.err = fds[0];
  return c;
}

// Reads stderr lines until match(line) gives a time, or timeoutMs passes.
// Returns that time (absolute µs) or -1.
template <class Match> long long WaitLine(Child &c, Match match, int timeoutMs) {
  std::string buf;
  const long long deadline = NowUs() + timeoutMs * 1000LL;
  while (NowUs() < deadline) {
    pollfd p{c.err, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0)
      continue;
    char chunk[4096];
    const ssize_t n = read(c.err, chunk, sizeof chunk);
    if (n <= 0)
      return -1;
    const long long arrived = NowUs();
    buf.append(chunk, size_t(n));
    size_t eol;
    while ((eol = buf.find('\n')) != std::string::npos) {
      const long long t = match(buf.substr(0, eol), arrived);
      buf.erase(0, eol + 1);
      if (t >= 0)
        return t;
    }
  }
  return -1;
}

// Waits for the child and returns its CPU time (user + system) in ms.
double Reap(Child &c, bool terminate) {
  if (terminate)
    kill(c.pid, SIGTERM);
  // Keep draining stderr so the child never blocks on a full pipe.
  rusage ru{};
  int status = 0;
  for (;;) {
    char chunk[4096];
    pollfd p{c.err, POLLIN, 0};
    if (poll(&p, 1, 20) > 0 && read(c.err, chunk, sizeof chunk) <= 0) {
      close(c.err);
      c.err = -1;
    }
    const pid_t r = wait4(c.pid, &status, WNOHANG, &ru);
    if (r == c.pid)
      break;
    if (c.err < 0)
      usleep(20000);
  }
  if (c.err >= 0)
    close(c.err);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

double Median(std::vector<double> v) {
  if (v.empty())
    return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// "median ms (min-max, n)": the machine is shared, so the spread matters.
std::string Spread(const std::vector<double> &v) {
  if (v.empty())
    return "no result";
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  char text[96];
  std::snprintf(text, sizeof text, "%8.1f ms  (%.0f-%.0f, n=%zu)", Median(v), *lo, *hi, v.size());
  return text;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr, "kxplayer_playback_bench: needs DISPLAY\n");
    return 2;
  }
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  QTemporaryDir work;
  // KxPlayer in a folder of its own, so its playlist and settings stay there.
  const QString appDir = work.path() + "/app/";
  QDir().mkpath(appDir);
  const QString player = appDir + "KxPlayer";
  if (!QFile::copy(QStringLiteral(VIDORA_BIN_DIR) + "KxPlayer", player)) {
    std::fprintf(stderr, "no KxPlayer in %s\n", VIDORA_BIN_DIR);
    return 2;
  }
  QFile::setPermissions(player, QFile::permissions(player) | QFile::ExeOwner);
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
  // A host that never answers: a listener on 127.0.0.1 that accepts no one.
  const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t addrLen = sizeof addr;
  if (silent < 0 || bind(silent, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      listen(silent, 64) != 0 ||
      getsockname(silent, reinterpret_cast<sockaddr *>(&addr), &addrLen) != 0)
    return 2;
  const std::string deadHost = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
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
      if (dead) // a host that never answers: start-up must not wait for it
        env.push_back("VIDORA_AD_HOST=" + deadHost);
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
  std::printf("KxPlayer    process start -> window shown       %s\n", Spread(kxShown).c_str());
  std::printf("KxPlayer    same, ad host silent (127.0.0.1)    %s\n", Spread(kxDead).c_str());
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
