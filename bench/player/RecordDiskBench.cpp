// Recordings on a small disk of their own: a tmpfs in a private mount
// namespace (needs root), the test camera at 640×480 YUY2 25 fps (about
// 15 MB/s) with the test microphone, the free-space watch on. Each run
// records until the guard stops it; free space is sampled every 50 ms.
// Prints per run the parts with their recorded time and the duration
// ffprobe reads, the lowest free space, and a summary.
// Usage: kxplayer_record_disk_bench [runs] [disk MB] [PartSize MB]   (20 300 50)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "PlayerSettings.h"
#include "TCaptureController.h"
#include "TestSupport.h"
#include "UFile.h"

int main(int argc, char **argv) {
  // Before any thread: the disk is seen by this process only.
  if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::fprintf(stderr, "needs root for a private tmpfs\n");
    return 1;
  }
  qputenv("VIDORA_TEST_DEVICES", "1");
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  const int diskMb = argc > 2 ? std::atoi(argv[2]) : 300;
  const int partMb = argc > 3 ? std::atoi(argv[3]) : 50;

  QTemporaryDir dir;
  const QString disk = dir.path() + "/disk/";
  QDir().mkpath(disk);
  const QByteArray size = "size=" + QByteArray::number(diskMb) + "m";
  if (mount("vidora-bench", QFile::encodeName(disk).constData(), "tmpfs", 0, size.constData()) !=
      0) {
    std::fprintf(stderr, "cannot mount a tmpfs\n");
    return 1;
  }

  PlayerSettings s;
  s.VideoDir = disk;
  s.CompressDir = dir.path() + "/comp";
  s.IsPart = true;
  TCaptureController c(s);
  c.SetProgramFolder(dir.path() + "/nobin/"); // hand-offs are only noted
  TCaptureChoice choice;
  choice.available = true;
  choice.video = TCaptureDevices::Find(TCaptureDevice::Video, "Test Camera");
  choice.audio = TCaptureDevices::Find(TCaptureDevice::Audio, "Test Microphone");
  for (const TCaptureFormat &f : choice.video.formats)
    if (f.Text() == QStringLiteral("640×480 YUY2 25fps"))
      choice.videoCaps = f.caps;
  c.SetChoice(choice);
  QString status;
  QObject::connect(&c, &TCaptureController::StatusChanged, [&](const QString &t) { status = t; });

  QElapsedTimer clock;
  clock.start();
  qint64 began = 0;
  QList<QPair<QString, qint64>> parts;
  QObject::connect(&c, &TCaptureController::RecordingChanged, [&](bool on) {
    if (on)
      began = clock.elapsed();
    else
      parts.append({c.RecordFile(), clock.elapsed() - began});
  });
  int64_t lowest = DiskFreeBytes(disk);
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout,
                   [&] { lowest = qMin<int64_t>(lowest, DiskFreeBytes(disk)); });
  sampler.start(50);

  constexpr double kMb = 1048576.0;
  std::printf("%d recordings, %d MB disk, PartSize %d MB\n", runs, diskMb, partMb);
  int64_t lowestAll = lowest;
  double worstGap = 0;
  int incomplete = 0, partCount = 0;
  for (int run = 1; run <= runs; ++run) {
    s.PartSize = QString::number(partMb);
    s.IsCompress = false;
    parts.clear();
    lowest = DiskFreeBytes(disk);
    status.clear();
    c.actVideoStartExecute();
    testsupport::WaitFor([&] { return status == StatusDiskFull(); }, 120000);
    testsupport::WaitFor([&] { return !c.Busy() && !c.Recording(); }, 20000);
    lowest = qMin<int64_t>(lowest, DiskFreeBytes(disk));
    lowestAll = qMin(lowestAll, lowest);
    std::printf("run %2d: lowest free %.1f MB;", run, lowest / kMb);
    for (const auto &[file, ms] : parts) {
      const testsupport::TProbe p = testsupport::ProbeMedia(file);
      const double gap = std::fabs(p.duration - ms / 1000.0);
      worstGap = qMax(worstGap, gap);
      const bool complete = p.format == QLatin1String("avi") && gap <= 1.0 &&
                            std::abs(p.frames - int(std::lround(p.duration * 25))) <= 2;
      incomplete += !complete;
      ++partCount;
      std::printf(" part %.2f s recorded, %.2f s read, %d frames%s;", ms / 1000.0, p.duration,
                  p.frames, complete ? "" : " INCOMPLETE");
      QFile::remove(file);
    }
    std::printf(" %s\n", qPrintable(status));
    std::fflush(stdout);
  }
  std::printf("summary: %d parts, lowest free %.1f MB (reserve 100 MB), largest duration gap "
              "%.2f s, %d incomplete, highest write rate %.1f MB/s\n",
              partCount, lowestAll / kMb, worstGap, incomplete, c.WriteRate() / kMb);
  umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
  return incomplete == 0 && lowestAll >= TDiskGuard::kReserve ? 0 : 1;
}
