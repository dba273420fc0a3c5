// Live video and recording through the controller on the real capture graph
// and the test devices: the Parts' sequences, status texts, the hand-off's
// exact arguments, every way out of a recording, and the free-space watch on
// a small real file system.
#include "PlatNames.h"
#include "PlayerSettings.h"
#include "TCaptureController.h"
#include "TestSupport.h"
#include "UFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <dirent.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/mount.h>
#include <unistd.h>

using testsupport::WaitFor;

namespace {

// The process ids of the programs started on files under folder.
QList<pid_t> JobsUnder(const QString &folder) {
  QList<pid_t> jobs;
  for (const qint64 pid : testsupport::ProcessesUnder(folder))
    jobs << pid_t(pid);
  return jobs;
}

// Squeezo runs on its own; a run still going when the test ends (or one
// stuck on a message) is ended by its id, so no child outlives the test.
void EndJobsUnder(const QString &folder, int graceMs) {
  WaitFor([&] { return JobsUnder(folder).isEmpty(); }, graceMs);
  for (pid_t pid : JobsUnder(folder))
    ::kill(pid, SIGTERM);
  WaitFor([&] { return JobsUnder(folder).isEmpty(); }, 5000);
}

void RunFor(int ms) {
  QElapsedTimer t;
  t.start();
  WaitFor([&] { return t.elapsed() >= ms; }, ms + 1000);
}

QString FormatCaps(const TCaptureDevice &d, const QString &text) {
  for (const TCaptureFormat &f : d.formats)
    if (f.Text() == text)
      return f.caps;
  ADD_FAILURE() << "no format " << text.toStdString();
  return {};
}

// The controller with what the main window gives it: the settings, the
// options dialog's choice, and the playback stop command's capture steps
// (the capture rule, the graph down, the watch off, the hand-off while the
// recording flag is set).
class CaptureFixture : public ::testing::Test {
protected:
  void SetUp() override {
    s.VideoDir = dir.path() + "/rec/new"; // missing levels, no slash
    s.CompressDir = dir.path() + "/comp";
    choice.video = TCaptureDevices::Find(TCaptureDevice::Video, "Test Camera");
    choice.audio = TCaptureDevices::Find(TCaptureDevice::Audio, "Test Microphone");
    choice.available = true;
    choice.videoCaps = FormatCaps(choice.video, "320×240 MJPG 25fps");
    c.SetChoice(choice);
    c.SetProgramFolder(dir.path() + "/nobin/"); // no Squeezo: the start is only noted
    QObject::connect(&c, &TCaptureController::StatusChanged,
                     [this](const QString &t) { status = t; });
    QObject::connect(&c, &TCaptureController::CaptureActionsChanged,
                     [this](const TCaptureActions &a) { actions = a; });
    QObject::connect(&c, &TCaptureController::TitleChanged,
                     [this](const QString &t) { title = t; });
    QObject::connect(&c, &TCaptureController::FrameReady, [this](const QImage &f) {
      if (!f.isNull())
        ++frames;
    });
    QObject::connect(&c, &TCaptureController::RecordingChanged, [this](bool on) { mirror = on; });
    QObject::connect(&c, &TCaptureController::PlayStopRequested, [this] {
      ++playStops;
      c.ApplyCaptureRule();
      c.StopGraph(mirror);
      c.WatchOff();
      if (mirror) {
        mirror = false;
        c.HandOffRecording();
      }
    });
    c.ApplyCaptureRule();
  }
  void TearDown() override {
    c.actVideoStopExecute();
    WaitFor([&] { return !c.Busy(); }, 8000);
    EndJobsUnder(dir.path(), 0);
  }
  // Records for ms, returns the file.
  QString Record(int ms) {
    c.actVideoStartExecute();
    EXPECT_EQ(status, StatusRecording());
    RunFor(ms);
    return c.RecordFile();
  }
  bool WaitIdle() {
    return WaitFor([&] { return !c.Busy() && !c.Recording(); }, 8000);
  }

  QTemporaryDir dir;
  PlayerSettings s;
  TCaptureChoice choice;
  TCaptureController c{s};
  QString status, title;
  TCaptureActions actions;
  int frames = 0, playStops = 0;
  bool mirror = false;
};

TEST_F(CaptureFixture, PreviewShowsTheLivePictureAndStopsWithoutHandOff) {
  EXPECT_EQ(actions, (TCaptureActions{true, true, false}));
  std::optional<TSourceKind> kind;
  QObject::connect(&c, &TCaptureController::SourceKindChanged, [&](TSourceKind k) { kind = k; });
  s.IsCompress = true;
  c.actVideoShowExecute();
  EXPECT_EQ(kind, TSourceKind::Device);
  EXPECT_EQ(playStops, 1);
  EXPECT_EQ(status, StatusShowVideo());
  EXPECT_EQ(actions, (TCaptureActions{false, true, true}));
  EXPECT_TRUE(c.LivePicture());
  EXPECT_FALSE(c.Recording());
  ASSERT_TRUE(WaitFor([&] { return frames >= 3; }, 5000));
  c.actVideoStopExecute();
  EXPECT_EQ(status, "准备就绪");
  EXPECT_EQ(actions, (TCaptureActions{true, true, false}));
  EXPECT_FALSE(c.LivePicture());
  EXPECT_TRUE(c.HandOffs().isEmpty()) << "a preview is never handed off";
}

TEST_F(CaptureFixture, HandOffArgumentsFollowTheSettings) {
  const struct {
    bool compress, del;
    QStringList tail;
  } cases[] = {{false, false, {}}, {true, false, {"-E"}}, {true, true, {"-E", "-D"}}};
  for (const auto &k : cases) {
    s.IsCompress = k.compress;
    s.IsDelFile = k.del;
    const int before = int(c.HandOffs().size());
    const QString file = Record(1200);
    EXPECT_TRUE(c.Recording());
    EXPECT_EQ(title, "Vidora---" + QFileInfo(file).fileName());
    EXPECT_TRUE(file.startsWith(dir.path() + "/rec/new/"));
    EXPECT_TRUE(QRegularExpression("/\\d{14}(_\\d+)?\\.avi$").match(file).hasMatch());
    c.actVideoStopExecute();
    EXPECT_EQ(status, "准备就绪");
    // The file is completed first: until then nothing is started.
    EXPECT_EQ(int(c.HandOffs().size()), before);
    ASSERT_TRUE(WaitIdle());
    EXPECT_NEAR(testsupport::ProbeMedia(file).duration, 1.2, 0.5);
    if (!k.compress) {
      EXPECT_EQ(int(c.HandOffs().size()), before);
      continue;
    }
    ASSERT_EQ(int(c.HandOffs().size()), before + 1);
    const QString rm = dir.path() + "/comp/" + QFileInfo(file).completeBaseName() + ".rm";
    EXPECT_EQ(c.HandOffs().last(), QStringList({dir.path() + "/nobin/Squeezo", file, rm}) + k.tail);
    EXPECT_TRUE(QFileInfo(dir.path() + "/comp").isDir()) << "the compress folder is made";
    EXPECT_TRUE(QFileInfo::exists(file)) << "without Squeezo the AVI stays";
  }
}

TEST_F(CaptureFixture, EveryWayOutOfARecordingCompletesTheFile) {
  s.IsCompress = true;
  // Starting the preview: the recording is handed off, then the preview runs.
  const QString a = Record(1000);
  c.actVideoShowExecute();
  ASSERT_TRUE(WaitFor([&] { return status == StatusShowVideo(); }, 8000));
  EXPECT_EQ(c.HandOffs().size(), 1);
  EXPECT_EQ(c.HandOffs().last().at(1), a);
  EXPECT_NEAR(testsupport::ProbeMedia(a).duration, 1.0, 0.5);

  // Playing a file: the window clears the flag first; no hand-off, file complete.
  const QString b = Record(1000);
  mirror = false;
  c.StopGraph(false);
  c.HandOffRecording();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(c.HandOffs().size(), 1);
  EXPECT_NEAR(testsupport::ProbeMedia(b).duration, 1.0, 0.5);

  // A new recording right after one: the next waits for the first's file.
  const QString d = Record(800);
  c.actVideoStartExecute();
  ASSERT_TRUE(WaitFor([&] { return c.Recording() && c.RecordFile() != d; }, 8000));
  EXPECT_EQ(c.HandOffs().last().at(1), d);
  EXPECT_NEAR(testsupport::ProbeMedia(d).duration, 0.8, 0.5);
  EXPECT_EQ(status, StatusRecording());
}

// What ffprobe reads of a file's streams: "codec width height rate channels".
QStringList StreamsOf(const QString &file) {
  QProcess p;
  p.start("ffprobe",
          {"-v", "error", "-show_entries", "stream=codec_name,width,height,sample_rate,channels",
           "-of", "compact=p=0:nk=1", file});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed().split('\n');
}

TEST_F(CaptureFixture, TheChosenFormatsReachTheFile) {
  const struct {
    QString video, audio;
    QStringList streams;
  } cases[] = {
      {"320×240 MJPG 25fps", "22050Hz S16LE 单声道", {"mjpeg|320|240", "pcm_s16le|22050|1"}},
      {"640×480 YUY2 25fps", "44100Hz S16LE 立体声", {"rawvideo|640|480", "pcm_s16le|44100|2"}},
  };
  for (const auto &k : cases) {
    choice.videoCaps = FormatCaps(choice.video, k.video);
    choice.audioCaps = FormatCaps(choice.audio, k.audio);
    c.SetChoice(choice);
    const QString file = Record(800);
    c.actVideoStopExecute();
    ASSERT_TRUE(WaitIdle());
    QStringList got = StreamsOf(file);
    // Video streams list no rate or channels, sound streams no size.
    for (QString &line : got)
      line.remove(QRegularExpression("\\|+$")).replace(QRegularExpression("\\|\\|+"), "|");
    EXPECT_EQ(got, k.streams) << file.toStdString();
  }
}

TEST_F(CaptureFixture, ARecordingNeverTakesTheNameOfAnExistingFile) {
  // Both candidate names of the coming second(s) are taken already.
  QDir().mkpath(dir.path() + "/rec/new");
  QStringList taken;
  for (int i = 0; i < 3; ++i) {
    const QDateTime t = QDateTime::currentDateTime().addSecs(i);
    taken << dir.path() + "/rec/new/" + t.toString("yyyyMMddHHmmss") + ".avi";
    ASSERT_TRUE(testsupport::WriteFile(taken.last(), "keep"));
  }
  const QString file = Record(300);
  EXPECT_FALSE(taken.contains(file));
  EXPECT_TRUE(file.contains("_1.avi")) << file.toStdString();
  for (const QString &t : taken)
    EXPECT_EQ(testsupport::ReadFile(t), "keep");
}

TEST_F(CaptureFixture, AFolderNameThatIsNotUtf8KeepsItsBytes) {
  const QByteArray folder = dir.path().toUtf8() + "/rec\xff\xfe";
  s.VideoDir = plat::NameFromBytes(folder);
  const QString file = Record(800);
  c.actVideoStopExecute();
  ASSERT_TRUE(WaitIdle());
  const QByteArray raw = plat::NameToBytes(file);
  EXPECT_TRUE(raw.startsWith(folder + "/")) << raw.toStdString();
  // The recording is in the file reserved under those bytes, not beside it.
  QStringList names;
  DIR *d = opendir(folder.constData());
  ASSERT_NE(d, nullptr);
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.')
      names << QString::fromLatin1(e->d_name);
  closedir(d);
  EXPECT_EQ(names.size(), 1) << names.join(' ').toStdString();
  const QString link = dir.path() + "/probe.avi";
  ASSERT_EQ(::symlink(raw.constData(), link.toUtf8().constData()), 0);
  EXPECT_NEAR(testsupport::ProbeMedia(link).duration, 0.8, 0.5);
  // Qt's own removal cannot reach such names.
  ::unlink(raw.constData());
  ::rmdir(folder.constData());
}

TEST_F(CaptureFixture, FailuresShowThePartsTextsAndLeaveNoRecording) {
  // A format the device does not offer.
  choice.videoCaps = "video/x-raw,format=YUY2,width=1234,height=567,framerate=25/1";
  c.SetChoice(choice);
  c.actVideoStartExecute();
  EXPECT_EQ(status, StatusRecordError());
  EXPECT_FALSE(c.Recording());
  EXPECT_TRUE(QDir(s.VideoDir).entryList(QDir::Files).isEmpty()) << "no empty file is left";
  c.actVideoShowExecute();
  EXPECT_EQ(status, StatusShowVideoError());
  EXPECT_FALSE(c.LivePicture());
  EXPECT_EQ(actions, (TCaptureActions{true, true, false})) << "the commands stay usable";
  // A record folder that cannot be made: named as the fault, not the device.
  choice.videoCaps.clear();
  c.SetChoice(choice);
  ASSERT_TRUE(testsupport::WriteFile(dir.path() + "/plain", "x"));
  s.VideoDir = dir.path() + "/plain/sub";
  c.actVideoStartExecute();
  EXPECT_EQ(status, StatusFolderError(dir.path() + "/plain/sub/"));
  EXPECT_EQ(status, "无法写入录像文件夹：" + dir.path() + "/plain/sub/");
  EXPECT_FALSE(c.Recording());
  // No devices at all: the commands are off.
  choice = {};
  c.SetChoice(choice);
  c.ApplyCaptureRule();
  EXPECT_EQ(actions, (TCaptureActions{false, false, false}));
}

TEST_F(CaptureFixture, APartSizeThatIsNoNumberReadsAsTheDefaultBeforeRecording) {
  s.IsPart = true;
  s.PartSize = "lots";
  Record(300);
  EXPECT_TRUE(c.Recording());
  EXPECT_TRUE(c.CompressTimer().isActive());
  bool ok = false;
  const double part = s.PartSize.toDouble(&ok);
  EXPECT_TRUE(ok);
  EXPECT_LE(part, 1024.0);
}

// A small real file system of its own: a tmpfs, which needs root.
class SmallDisk {
public:
  SmallDisk(const QString &path, int megabytes) : m_path(path) {
    QDir().mkpath(path);
    const QByteArray opts = "size=" + QByteArray::number(megabytes) + "m";
    m_ok = getuid() == 0 &&
           ::mount("tmpfs", path.toLocal8Bit().constData(), "tmpfs", 0, opts.constData()) == 0;
  }
  ~SmallDisk() {
    if (m_ok)
      ::umount2(m_path.toLocal8Bit().constData(), MNT_DETACH);
  }
  bool Ok() const { return m_ok; }

private:
  QString m_path;
  bool m_ok = false;
};

TEST_F(CaptureFixture, TheWatchCutsOnASmallDiskAndHandsThePartToSqueezo) {
  SmallDisk disk(dir.path() + "/disk", 300);
  if (!disk.Ok())
    GTEST_SKIP() << "cannot mount a tmpfs here";
  s.VideoDir = dir.path() + "/disk/rec/";
  s.IsPart = true;
  s.PartSize = "250";
  s.IsCompress = false; // the cut turns it on
  c.SetProgramFolder(testsupport::BinDir());
  choice.videoCaps = FormatCaps(choice.video, "640×480 YUY2 25fps"); // about 15 MB/s
  c.SetChoice(choice);
  const QString first = Record(0);
  EXPECT_EQ(s.PartSize, "250") << "300 MB free is more than the limit";
  // The watch ticks every 5 s; the first tick finds less than 250 MB free.
  ASSERT_TRUE(WaitFor([&] { return c.RecordFile() != first && c.Recording(); }, 15000));
  EXPECT_TRUE(s.IsCompress);
  EXPECT_TRUE(c.Splitting());
  ASSERT_EQ(c.HandOffs().size(), 1);
  const QString rm = dir.path() + "/comp/" + QFileInfo(first).completeBaseName() + ".rm";
  EXPECT_EQ(c.HandOffs().first(),
            QStringList({testsupport::BinDir() + "Squeezo", first, rm, "-E"}));
  // The new part's limit: what was free at its start, less 100 MB.
  const double part = s.PartSize.toDouble();
  EXPECT_GT(part, 50);
  EXPECT_LT(part, 150);
  const testsupport::TProbe p = testsupport::ProbeMedia(first);
  EXPECT_EQ(p.format, "avi");
  EXPECT_GT(p.duration, 4.0);
  // The second part ends before it fills the disk; only the first is converted.
  c.SetProgramFolder(dir.path() + "/nobin/");
  c.actVideoStopExecute();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(c.HandOffs().size(), 2) << "the second part at the stop";
  // Squeezo converts the part into a real .rm and ends by itself (-E).
  ASSERT_TRUE(WaitFor([&] { return QFileInfo(rm).size() > 1000; }, 40000));
  EndJobsUnder(dir.path(), 30000); // it ends by itself once the file is done
  EXPECT_TRUE(QFileInfo::exists(first)) << "no -D: the AVI stays";
}

// The guard looks too seldom here to stop it in time: the disk fills, the
// writer cannot put its index down, and the file is mended instead.
TEST_F(CaptureFixture, ADiskThatFillsAllTheSameLeavesAPlayableFile) {
  SmallDisk disk(dir.path() + "/tiny", 150);
  if (!disk.Ok())
    GTEST_SKIP() << "cannot mount a tmpfs here";
  s.VideoDir = dir.path() + "/tiny/";
  s.IsCompress = true;
  choice.videoCaps = FormatCaps(choice.video, "640×480 YUY2 25fps");
  c.SetChoice(choice);
  c.SetIntervals(1000, 5000, 600000);
  c.actVideoStartExecute();
  ASSERT_TRUE(c.Recording()) << status.toStdString();
  const QString file = c.RecordFile();
  ASSERT_TRUE(WaitFor([&] { return status.startsWith("录像出错："); }, 20000))
      << status.toStdString();
  EXPECT_EQ(status, StatusRecordingFailed("磁盘已满"));
  ASSERT_TRUE(WaitIdle());
  EXPECT_FALSE(c.LivePicture());
  const testsupport::TProbe p = testsupport::ProbeMedia(file);
  EXPECT_EQ(p.format, "avi");
  EXPECT_GT(p.duration, 3.0) << "most of what was written is kept";
  EXPECT_NEAR(p.frames, p.duration * 25, 2);
  ASSERT_EQ(c.HandOffs().size(), 1) << "a mended file is complete: it goes on";
  EXPECT_EQ(c.HandOffs().first().at(1), file);
}

// The guard checks every second against the measured rate: a fast raw
// format never takes the last 100 MB, the watch still cuts parts by
// PartSize, and every part is a complete file of the length recorded.
TEST_F(CaptureFixture, TheGuardKeepsTheReserveAndEveryPartIsComplete) {
  const struct { int disk, part; } cases[] = {{150, 20}, {300, 50}, {500, 250}};
  if (!SmallDisk(dir.path() + "/probe", 1).Ok())
    GTEST_SKIP() << "cannot mount a tmpfs here";
  choice.videoCaps = FormatCaps(choice.video, "640×480 YUY2 25fps"); // about 15 MB/s
  c.SetChoice(choice);
  s.IsPart = true;
  for (const auto &k : cases) {
    const QString root = dir.path() + QString("/d%1/").arg(k.disk);
    SmallDisk disk(root, k.disk);
    ASSERT_TRUE(disk.Ok());
    s.VideoDir = root;
    s.PartSize = QString::number(k.part);
    QElapsedTimer clock;
    clock.start();
    QList<QPair<QString, qint64>> parts; // file, recorded ms
    qint64 began = 0;
    int64_t lowest = DiskFreeBytes(root);
    QTimer sampler; // free space, more often than the guard looks
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { lowest = qMin<int64_t>(lowest, DiskFreeBytes(root)); });
    sampler.start(100);
    auto conn = QObject::connect(&c, &TCaptureController::RecordingChanged, [&](bool on) {
      if (on)
        began = clock.elapsed();
      else
        parts.append({c.RecordFile(), clock.elapsed() - began});
    });
    c.actVideoStartExecute();
    ASSERT_TRUE(WaitFor([&] { return status == StatusDiskFull(); }, 90000))
        << k.disk << " " << status.toStdString();
    ASSERT_TRUE(WaitIdle());
    sampler.stop();
    QObject::disconnect(conn);
    lowest = qMin<int64_t>(lowest, DiskFreeBytes(root));
    EXPECT_GE(lowest, TDiskGuard::kReserve) << k.disk << " MB disk";
    ASSERT_FALSE(parts.isEmpty());
    for (const auto &[file, ms] : parts) {
      const testsupport::TProbe p = testsupport::ProbeMedia(file);
      EXPECT_EQ(p.format, "avi") << file.toStdString();
      EXPECT_NEAR(p.duration, ms / 1000.0, 1.0) << file.toStdString();
      EXPECT_NEAR(p.frames, p.duration * 25, 2) << file.toStdString();
    }
    if (k.disk == 500) {
      EXPECT_GE(parts.size(), 2) << "the watch cut at PartSize";
    }
    // Room for the next disk's run.
    for (const auto &part : parts)
      QFile::remove(part.first);
    s.IsCompress = false;
  }
}

TEST_F(CaptureFixture, TooLittleRoomForAnotherPartStopsAndHandsOff) {
  SmallDisk disk(dir.path() + "/small", 120);
  if (!disk.Ok())
    GTEST_SKIP() << "cannot mount a tmpfs here";
  s.VideoDir = dir.path() + "/small/";
  s.IsPart = true;
  s.PartSize = "1024";
  // A slow stream, so the room left below lasts well past the next tick;
  // the watch ticks every second here.
  choice.videoCaps = FormatCaps(choice.video, "320×240 MJPG 25fps");
  c.SetChoice(choice);
  c.SetIntervals(1000, 1000);
  Record(0);
  // 120 MB free: the limit becomes about 20 MB; a cut would leave none.
  EXPECT_TRUE(c.Recording());
  const double part = s.PartSize.toDouble();
  EXPECT_GT(part, 10);
  EXPECT_LT(part, 21);
  // Something else fills the disk to below the limit, leaving 10 MB.
  {
    QFile filler(dir.path() + "/small/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(1 << 20, 'x');
    while (DiskFreeBytes(s.VideoDir) > 11 * (1 << 20))
      ASSERT_EQ(filler.write(block), block.size());
  }
  ASSERT_TRUE(WaitFor([&] { return status == StatusDiskFull(); }, 12000)) << status.toStdString();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(s.IsCompress);
  ASSERT_EQ(c.HandOffs().size(), 1) << "the complete part goes to Squeezo";
  EXPECT_FALSE(c.Recording());
  EXPECT_EQ(testsupport::ProbeMedia(c.HandOffs().first().at(1)).format, "avi");
}

} // namespace

namespace {

// A PulseAudio server of the test's own (so killing it disturbs no other
// test), with one capture source at an unusual sample format. The process
// talks to it while the object lives.
class OwnPulseServer {
public:
  OwnPulseServer() {
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_socket = m_dir.path() + "/native";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", m_dir.path());
    env.insert("HOME", m_dir.path());
    // Off the session bus: the suite's own server holds the server's name
    // there, and a second one that cannot have it ends.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("DISPLAY");
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start("pulseaudio",
                   {"--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes",
                    "--use-pid-file=no",
                    "--load=module-null-source source_name=vidora_rec_src rate=32000 channels=1 "
                    "format=s16le",
                    "--load=module-native-protocol-unix socket=" + m_socket});
    m_saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", ("unix:" + m_socket).toUtf8());
    m_up = m_server.waitForStarted(5000) &&
           WaitFor([&] { return QFileInfo::exists(m_socket); }, 10000);
  }
  ~OwnPulseServer() {
    Kill();
    qputenv("PULSE_SERVER", m_saved);
    if (m_saved.isEmpty())
      qunsetenv("PULSE_SERVER");
  }
  bool Up() const { return m_up; }
  void Kill() {
    if (m_server.state() != QProcess::NotRunning) {
      ::kill(pid_t(m_server.processId()), SIGKILL);
      m_server.waitForFinished(5000);
    }
  }
  // Its source as the device monitor lists it.
  TCaptureDevice Source() const {
    TCaptureDevice found;
    WaitFor(
        [&] {
          for (const TCaptureDevice &d : TCaptureDevices::AudioDevices())
            if (d.path == "vidora_rec_src")
              found = d;
          return !found.IsNull();
        },
        10000);
    return found;
  }

private:
  QTemporaryDir m_dir;
  QString m_socket;
  QProcess m_server;
  QByteArray m_saved;
  bool m_up = false;
};

} // namespace

// No format chosen: the sound server's own sample format of the source is
// recorded (not the lowest its caps allow). The server then goes away in
// the middle: the fault is named, and the file ends complete where the
// sound stopped.
TEST_F(CaptureFixture, ASoundSourceKeepsItsFormatAndVanishingLeavesAPlayableFile) {
  OwnPulseServer pulse;
  if (!pulse.Up())
    GTEST_SKIP() << "cannot start a PulseAudio server here";
  choice.audio = pulse.Source();
  ASSERT_FALSE(choice.audio.IsNull()) << "the source is listed with its name";
  choice.audioCaps.clear();
  c.SetChoice(choice);
  s.IsCompress = true;
  QElapsedTimer clock;
  clock.start();
  const QString file = Record(1500);
  ASSERT_TRUE(c.Recording()) << status.toStdString();
  const double killedAt = clock.elapsed() / 1000.0;
  pulse.Kill();
  ASSERT_TRUE(WaitFor([&] { return status.startsWith("录像出错："); }, 10000))
      << status.toStdString();
  EXPECT_EQ(status, StatusRecordingFailed("音频设备出错或已断开"));
  ASSERT_TRUE(WaitIdle());
  QStringList streams = StreamsOf(file);
  EXPECT_TRUE(streams.contains("pcm_s16le|32000|1")) << streams.join(' ').toStdString();
  const testsupport::TProbe p = testsupport::ProbeMedia(file);
  EXPECT_EQ(p.format, "avi");
  EXPECT_NEAR(p.duration, killedAt, 1.0);
  EXPECT_EQ(c.HandOffs().size(), 1) << "the complete file goes on to Squeezo";
}
