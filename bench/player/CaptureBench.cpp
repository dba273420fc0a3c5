// Recording from the test camera (640×480 MJPEG, 25 fps) with the preview
// shown, against gst-launch-1.0 doing the same work: the same source, a tee
// to the AVI writer and to a decoded preview. Prints the CPU time (user +
// system) of each, the frames each file holds and the frames the preview
// got. Usage: kxplayer_capture_bench [seconds]   (default 60)
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "PlayerSettings.h"
#include "TCaptureController.h"

extern char **environ;

namespace {

double CpuSeconds(const rusage &u) {
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double SelfCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return CpuSeconds(u);
}

// Video frames in a file, read by ffprobe.
int FramesIn(const QString &file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                      "stream=nb_read_frames", "-of", "csv=p=0", file});
  p.waitForFinished(120000);
  return p.readAllStandardOutput().trimmed().toInt();
}

void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The player's side, in this process: the controller records while every
// frame is painted letter-boxed, as the video window does.
void Player(int seconds, const QString &folder, bool paint) {
  PlayerSettings s;
  s.VideoDir = folder + "/player";
  TCaptureController c(s);
  TCaptureChoice choice;
  choice.available = true;
  choice.video = TCaptureDevices::Find(TCaptureDevice::Video, "Test Camera");
  for (const TCaptureFormat &f : choice.video.formats)
    if (f.Text() == QStringLiteral("640×480 MJPG 25fps"))
      choice.videoCaps = f.caps;
  c.SetChoice(choice); // no sound, as the reference has none
  c.SetProgramFolder(folder + "/none/");
  QImage canvas(800, 500, QImage::Format_RGB32);
  int shown = 0;
  QObject::connect(&c, &TCaptureController::FrameReady, [&](const QImage &f) {
    if (f.isNull())
      return;
    ++shown;
    if (!paint)
      return;
    QPainter p(&canvas);
    p.fillRect(canvas.rect(), Qt::black);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(67, 0, 666, 500), f);
  });
  const double cpu0 = SelfCpu();
  c.actVideoStartExecute();
  if (!c.Recording()) {
    std::printf("player: the recording does not start\n");
    return;
  }
  const quint64 captured0 = c.Graph().FramesCaptured();
  Wait(seconds * 1000);
  const quint64 captured = c.Graph().FramesCaptured() - captured0;
  const quint64 recorded = c.Graph().FramesRecorded();
  c.actVideoStopExecute();
  while (c.Busy())
    Wait(20);
  const double cpu = SelfCpu() - cpu0;
  std::printf("player%s cpu %7.2f s  captured %5llu  recorded %5llu  in file %5d  preview %5d\n",
              paint ? "  (drawn)" : "         ", cpu, static_cast<unsigned long long>(captured),
              static_cast<unsigned long long>(recorded), FramesIn(c.RecordFile()), shown);
}

// The same work as one gst-launch-1.0 line; with scaled, the preview is
// also scaled to the size the player draws it at.
void Reference(int seconds, const QString &folder, bool scaled) {
  const QString file = folder + (scaled ? "/reference-scaled.avi" : "/reference.avi");
  const QByteArray desc =
      "gst-launch-1.0 -q videotestsrc is-live=true num-buffers=" +
      QByteArray::number(seconds * 25) +
      " ! videobalance ! videoconvert ! videoscale ! "
      "video/x-raw,width=640,height=480,framerate=25/1 ! jpegenc ! tee name=t "
      "t. ! queue max-size-buffers=0 max-size-time=3000000000 max-size-bytes=0 ! avimux ! "
      "filesink location=" +
      file.toUtf8() +
      " t. ! queue leaky=downstream max-size-buffers=2 max-size-time=0 max-size-bytes=0 ! "
      "jpegdec ! videoconvert ! video/x-raw,format=BGRx ! " +
      (scaled ? "videoscale ! video/x-raw,width=666,height=500 ! " : "") + "fakesink sync=false";
  // Split at blanks (no word holds one) and started directly.
  const QList<QByteArray> words = desc.split(' ');
  std::vector<char *> argv;
  for (const QByteArray &w : words)
    argv.push_back(const_cast<char *>(w.constData()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "gst-launch-1.0", nullptr, nullptr, argv.data(), environ) != 0) {
    std::printf("reference: gst-launch-1.0 does not start\n");
    return;
  }
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  std::printf("gst-launch%s cpu %7.2f s  in file %5d  (exit %d)\n",
              scaled ? " (scaled)" : "         ", CpuSeconds(u), FramesIn(file),
              WEXITSTATUS(status));
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  qputenv("VIDORA_TEST_DEVICES", "1");
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
  QTemporaryDir dir;
  std::printf("recording %d s of 640×480 MJPEG with the preview\n", seconds);
  std::fflush(stdout);
  // Without drawing the frames reach the window thread and stop there: the
  // same work as the reference's preview sink. Drawn, each is painted
  // letter-boxed at 666×500 as the video window does; the scaled reference
  // scales its preview to that size.
  Reference(seconds, dir.path(), false);
  std::fflush(stdout);
  Player(seconds, dir.path(), false);
  std::fflush(stdout);
  Reference(seconds, dir.path(), true);
  std::fflush(stdout);
  Player(seconds, dir.path(), true);
  return 0;
}
