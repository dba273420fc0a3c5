// Full-screen playback of a 1920x1080 60 fps H.264 file: frames counted
// where they arrive at the video sink (GStreamer's stats tracer), where the
// window thread is handed them (FrameReady, coalesced: a frame replaced
// before it was handed on is dropped) and where the widget paints a new
// picture; the frames come at the screen's size (the widget tells the graph
// what it shows). Needs an X display (best a 1920x1080 screen).
// Usage: kxplayer_fullscreen_bench [seconds] [file]
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <map>

#include "MediaTestSupport.h"
#include "TMediaGraph.h"
#include "TVideoWindow.h"

namespace {

// Counts the paints that show a picture not painted before.
class TPaintCounter final : public QObject {
public:
  explicit TPaintCounter(TVideoWindow *video) : m_video(video) { video->installEventFilter(this); }
  int painted = 0;

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) {
      const qint64 key = m_video->GrabFrame().cacheKey();
      if (!m_video->GrabFrame().isNull() && key != m_last) {
        ++painted;
        m_last = key;
      }
    }
    return false;
  }

private:
  TVideoWindow *m_video;
  qint64 m_last = 0;
};

// Buffers pushed into elements of the given type, from the tracer's log.
int BuffersInto(const QString &log, const QString &type) {
  QFile f(log);
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  static const QRegularExpression element(
      QStringLiteral("new-element, .*ix=\\(uint\\)(\\d+), parent-ix=.*type=\\(string\\)(\\w+)"));
  static const QRegularExpression buffer(
      QStringLiteral("buffer, .*peer-element-ix=\\(uint\\)(\\d+),"));
  std::map<int, QString> types;
  int count = 0;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine());
    if (line.contains(QLatin1String("new-element, "))) {
      const auto m = element.match(line);
      if (m.hasMatch())
        types[m.captured(1).toInt()] = m.captured(2);
    } else if (line.contains(QLatin1String("buffer, "))) {
      const auto m = buffer.match(line);
      if (m.hasMatch() && types[m.captured(1).toInt()] == type)
        ++count;
    }
  }
  return count;
}

} // namespace

int main(int argc, char **argv) {
  QTemporaryDir work;
  const QString log = work.filePath("tracer.log");
  qputenv("GST_TRACERS", "stats");
  qputenv("GST_DEBUG", "GST_TRACER:7");
  qputenv("GST_DEBUG_FILE", log.toUtf8());
  qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 10;
  QString file = argc > 2 ? QString::fromLocal8Bit(argv[2]) : work.filePath("fhd60.mp4");
  if (argc <= 2) {
    std::printf("generating a %d s 1920x1080 60 fps H.264 file ...\n", seconds + 2);
    std::fflush(stdout);
    if (QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=1920x1080:rate=60", "-t",
                                     QString::number(seconds + 2), "-c:v", "libx264", "-preset",
                                     "ultrafast", "-g", "60", "-pix_fmt", "yuv420p", file}) != 0)
      return 2;
  }
  TMediaGraph::WarmUp();
  TMediaGraph graph;
  TVideoWindow video;
  video.SetGraph(&graph);
  video.showFullScreen();
  TPaintCounter paints(&video);
  int handed = 0;
  QObject::connect(&graph, &TMediaGraph::FrameReady, [&](const QImage &f) {
    if (!f.isNull())
      ++handed;
  });
  graph.SetActive(true);
  if (!testsupport::RenderFile(graph, file, 15000) || !graph.Play()) {
    std::fprintf(stderr, "kxplayer_fullscreen_bench: cannot play %s\n", qPrintable(file));
    return 2;
  }
  QElapsedTimer wall;
  wall.start();
  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  app.exec();
  const double elapsed = double(wall.elapsed()) / 1000.0;
  graph.ClearGraph();
  graph.SetActive(false);
  const int atSink = BuffersInto(log, QStringLiteral("GstAppSink"));
  const QSize screen = video.screen()->size();
  std::printf("full screen %dx%d, %.1f s of a 1920x1080 60 fps file (%.0f frames due)\n",
              screen.width(), screen.height(), elapsed, elapsed * 60);
  std::printf("  frames at the video sink      %6d  (%.1f/s)\n", atSink, atSink / elapsed);
  std::printf("  handed to the window thread   %6d  (%.1f/s, %d dropped there)\n", handed,
              handed / elapsed, atSink - handed);
  std::printf("  painted by the widget         %6d  (%.1f/s, %d dropped there)\n", paints.painted,
              paints.painted / elapsed, handed - paints.painted);
  return 0;
}
