// The media graph under the playback controller, as the window drives it:
//  - memory: the resident size after 10 and after N short files played
//    through a sequential playlist in one graph (default N = 500);
//  - stalls: the longest time the window thread is kept from its event loop
//    (a 1 ms timer's worst lateness) while opening, seeking and stopping local
//    files and network media on the suite's HTTP test server on 127.0.0.1:
//    a normal one, one slow to answer range requests (4 s), one that never
//    answers and one that dies mid-stream.
// Usage: kxplayer_media_bench [memory N] [stalls]   (both parts by default)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <malloc.h>
#include <unistd.h>

#include "PlayerSettings.h"
#include "TMediaGraph.h"
#include "TPlayList.h"
#include "TPlaybackController.h"

namespace {

double ResidentMiB() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  const QList<QByteArray> fields = f.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : -1;
}

bool Ffmpeg(QStringList args) {
  args = QStringList{"-loglevel", "error", "-y"} + args;
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), args);
  return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A clip of seconds with picture (key frame every 25) and sound.
bool MakeClip(const QString &path, double seconds) {
  const QString d = QString::number(seconds);
  return Ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=" + d + ":size=320x240:rate=25", "-f",
                 "lavfi", "-i", "sine=duration=" + d, "-c:v", "mpeg4", "-g", "25", "-c:a",
                 "pcm_s16le", path});
}

// Runs the event loop until done() or ms pass; false on time-out.
bool RunUntil(const std::function<bool()> &done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

void Wait(int ms) {
  RunUntil([] { return false; }, ms);
}

// How late a 1 ms timer on this thread fires at worst: the longest time the
// thread was kept from its event loop.
class LoopProbe {
public:
  LoopProbe() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const qint64 now = m_clock.nsecsElapsed();
      m_worst = std::max(m_worst, now - m_last);
      m_last = now;
    });
  }
  void Start() {
    m_clock.start();
    m_last = 0;
    m_worst = 0;
    m_timer.start();
  }
  double WorstMs() const {
    return double(std::max(m_worst, m_clock.nsecsElapsed() - m_last)) / 1e6 - 1.0;
  }

private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_last = 0, m_worst = 0;
};

struct Player {
  TMediaGraph graph;
  TPlayList list;
  PlayerSettings settings;
  QTimer playTimer;
  TPlaybackController control{graph, list, settings, playTimer};
  // The graph's notifications and the timer's ticks, as the player's session
  // routes them.
  Player() {
    playTimer.setInterval(1000);
    QObject::connect(&graph, &TPlaybackGraph::Opened, &control, &TPlaybackController::GraphOpened);
    QObject::connect(&graph, &TPlaybackGraph::GraphComplete, &control,
                     &TPlaybackController::GraphComplete);
    QObject::connect(&graph, &TPlaybackGraph::GraphError, &control,
                     &TPlaybackController::PlaybackError);
    QObject::connect(&graph, &TPlaybackGraph::DurationChanged, &control,
                     &TPlaybackController::GraphDurationChanged);
    QObject::connect(&graph, &TPlaybackGraph::BufferingChanged, &control,
                     &TPlaybackController::GraphBuffering);
    QObject::connect(&playTimer, &QTimer::timeout, &control, &TPlaybackController::Tick);
  }
  bool Playing() { return control.Status() == StatusPlaying() && !control.Opening(); }
  // Plays file as the play command does.
  void Play(const QString &file) {
    control.SetCurrentFile(file);
    control.Play();
  }
  // A seek by the position bar (press, step, release on the same point).
  void SeekTo(int second) {
    const int max = control.TrackMaximum();
    if (max <= 0)
      return;
    control.TrackPress();
    control.TrackChange(second);
    control.TrackRelease(second * 300 / max, 304);
  }
};

int Memory(int count) {
  QTemporaryDir dir;
  const QStringList clips = {dir.filePath("a.avi"), dir.filePath("b.avi"), dir.filePath("c.avi")};
  for (const QString &c : clips)
    if (!MakeClip(c, 0.2)) {
      std::fprintf(stderr, "ffmpeg could not write %s\n", qPrintable(c));
      return 1;
    }
  Player p;
  QList<TPlayEntry> entries;
  for (int i = 0; i < count; ++i)
    entries.append(EntryForPath(clips[i % clips.size()]));
  p.list.Append(entries);
  int opened = 0;
  double after10 = 0;
  QObject::connect(&p.graph, &TPlaybackGraph::Opened, [&](bool) {
    if (++opened == 11) {
      malloc_trim(0);
      after10 = ResidentMiB();
    }
  });
  QElapsedTimer t;
  t.start();
  p.control.PlayEntry(0);
  const bool done = RunUntil([&] { return opened >= count && p.control.Status() == StatusReady(); },
                             count * 3000);
  malloc_trim(0);
  const double after = ResidentMiB();
  std::printf("memory: %d files in %.1f s%s\n", opened, t.elapsed() / 1000.0,
              done ? "" : " (did not reach the end of the list)");
  std::printf(
      "memory: resident after 10 files %.1f MiB, after %d files %.1f MiB, growth %.1f MiB\n",
      after10, opened, after, after - after10);
  return done ? 0 : 1;
}

// A short text from the test server (its request counts).
QString HttpText(const QString &url) {
  QNetworkAccessManager nam;
  QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(url)));
  RunUntil([&] { return reply->isFinished(); }, 5000);
  const QString text = QString::fromUtf8(reply->readAll()).trimmed();
  delete reply;
  return text;
}

int FreePort() {
  QTcpServer s;
  return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
}

int Stalls() {
  QTemporaryDir dir;
  const QString clip = dir.filePath("clip.mp4");
  if (!Ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=12:size=640x360:rate=25", "-f", "lavfi", "-i",
               "sine=duration=12", "-c:v", "libx264", "-g", "25", "-c:a", "aac", clip})) {
    std::fprintf(stderr, "ffmpeg could not write the clip\n");
    return 1;
  }
  const QString wav = dir.filePath("sound.wav");
  if (!Ffmpeg({"-f", "lavfi", "-i", "sine=duration=12", wav}))
    return 1;

  // The suite's HTTP test server, serving this folder, on 127.0.0.1 only.
  QProcess server;
  const int port = FreePort();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VIDORA_TEST_HTTP_ROOT"), dir.path());
  server.setProcessEnvironment(env);
  server.start(QStringLiteral(VIDORA_TEST_DIR "testhttpd"), {QString::number(port)});
  if (!server.waitForStarted(5000)) {
    std::fprintf(stderr, "cannot start %stesthttpd\n", VIDORA_TEST_DIR);
    return 1;
  }
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
  Wait(300);

  Player p;
  LoopProbe probe;
  double overall = 0;
  const auto phase = [&](const char *name, const std::function<void()> &run) {
    probe.Start();
    QElapsedTimer t;
    t.start();
    run();
    const double worst = probe.WorstMs();
    overall = std::max(overall, worst);
    std::printf("stall: %-52s worst %6.1f ms  (%.1f s, ends \"%s\")\n", name, worst,
                t.elapsed() / 1000.0, qPrintable(p.control.Status()));
    std::fflush(stdout);
  };
  const auto playSeekStop = [&](const QString &what, int seekWaitMs) {
    QElapsedTimer t;
    t.start();
    p.Play(what);
    RunUntil([&] { return p.Playing(); }, 15000);
    std::printf("       playing after %lld ms\n", static_cast<long long>(t.elapsed()));
    Wait(300);
    for (const int s : {8, 2, 6}) {
      p.SeekTo(s);
      Wait(seekWaitMs);
    }
    p.control.Stop();
    Wait(200);
  };

  phase("local file: open, play, 3 seeks, stop", [&] { playSeekStop(clip, 400); });
  phase("local file: pause, seek while paused, stop", [&] {
    p.Play(clip);
    RunUntil([&] { return p.Playing(); }, 15000);
    p.control.Pause();
    p.SeekTo(5);
    Wait(400);
    p.control.Stop();
  });
  phase("http: open, play, 3 seeks, stop", [&] { playSeekStop(base + "/media/clip.mp4", 600); });
  phase("http, ranges answered after 4 s: play, seeks, stop", [&] {
    const auto ranges = [&] { return HttpText(base + "/count?path=/media/clip.mp4%23range"); };
    const QString before = ranges();
    playSeekStop(base + "/media/clip.mp4?range_delay_ms=4000", 1500);
    std::printf("       range requests %s -> %s\n", qPrintable(before), qPrintable(ranges()));
  });
  phase("http, server never answers: open, stop after 2 s", [&] {
    p.Play(base + "/hang?seconds=60");
    Wait(2000);
    p.control.Stop();
  });
  phase("http, server never answers: open until it fails", [&] {
    p.Play(base + "/hang?seconds=60");
    RunUntil([&] { return p.control.Status() == StatusPlayError(); }, 20000);
  });
  phase("http, server dies mid-stream: play until the error", [&] {
    const qint64 cut = QFileInfo(wav).size() / 4;
    // Sent slowly enough that the cut comes after the start.
    p.Play(base + "/media/sound.wav?chunk_delay_ms=50&cut_after=" + QString::number(cut));
    RunUntil([&] { return p.control.Status().startsWith(StatusPlaybackError({})); }, 20000);
    p.control.Stop();
  });
  std::printf("stall: longest overall %.1f ms\n", overall);
  server.terminate();
  server.waitForFinished(3000);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  TMediaGraph::WarmUp();
  // No sound device needed; the picture goes to the graph's frame sink.
  qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
  const QStringList args = app.arguments().mid(1);
  const bool all = args.isEmpty();
  int rc = 0;
  if (all || args.contains(QStringLiteral("memory"))) {
    const int i = args.indexOf(QStringLiteral("memory"));
    const int n = i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : 500;
    rc |= Memory(n > 10 ? n : 500);
  }
  if (all || args.contains(QStringLiteral("stalls")))
    rc |= Stalls();
  return rc;
}
