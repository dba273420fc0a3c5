// TVolume against a real PulseAudio server (the one test.sh starts, with a
// null sink of each test's own) and without any server: the level is this
// process's own playback streams', never a sink's nor another program's.
#include "PulseTestSupport.h"
#include "TVolume.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <pulse/simple.h>

namespace {

using testsupport::WaitFor;

// The server's linear value for a level written as v * 256 (0xFFFF = 100 %).
int PaValueOf(int level) {
  return int((qint64(level) * 256 * 65536 + 0x7FFF) / 0xFFFF);
}

// A null sink of this test's own, so tests of other programs that move the
// default sink's level at the same time cannot disturb the read-backs.
struct OwnSink : TOwnPulseModule {
  OwnSink()
      : TOwnPulseModule(QStringLiteral("module-null-sink"), QStringLiteral("sink_name"),
                        QStringLiteral("vidora_volume_test")) {}
};

// A playback stream of this process into sink (the default one when empty),
// as the player's graph makes, under the application name given.
struct OwnStream {
  explicit OwnStream(const QString &sink, const char *application = "vidora-volume-test") {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
    const QByteArray device = sink.toUtf8();
    int error = 0;
    s = pa_simple_new(nullptr, application, PA_STREAM_PLAYBACK,
                      device.isEmpty() ? nullptr : device.constData(), "test", &spec, nullptr,
                      nullptr, &error);
  }
  ~OwnStream() {
    if (s)
      pa_simple_free(s);
  }
  OwnStream(const OwnStream &) = delete;
  OwnStream &operator=(const OwnStream &) = delete;
  pa_simple *s = nullptr;
};

qint64 Pid() {
  return QCoreApplication::applicationPid();
}

// The raw channel values of this process's one stream.
QList<int> OwnVolumes() {
  const QList<TSinkInput> own = SinkInputsOf(Pid());
  return own.size() == 1 ? own.first().volumes : QList<int>();
}

class VolumeTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!PulseServerRuns())
      GTEST_SKIP() << "no PulseAudio server (test.sh starts one)";
    ASSERT_FALSE(sink.module.isEmpty());
    sinkBefore = SinkVolumes(sink.name);
    ASSERT_EQ(sinkBefore.size(), 2);
  }
  void TearDown() override {
    if (!sink.module.isEmpty() && !IsSkipped()) {
      EXPECT_EQ(SinkVolumes(sink.name), sinkBefore) << "the sink keeps its level";
    }
  }
  OwnSink sink;
  QList<int> sinkBefore;
};

TEST_F(VolumeTest, LevelsRoundTripThroughTheStream) {
  OwnStream stream(sink.name);
  ASSERT_NE(stream.s, nullptr);
  TVolume vol;
  ASSERT_TRUE(vol.Available());
  EXPECT_TRUE(vol.StreamFound());
  for (int level : {0, 1, 25, 127, 128, 200, 254, 255}) {
    ASSERT_TRUE(vol.SetVolume(level));
    EXPECT_EQ(vol.Word(), uint32_t(level * 256) | uint32_t(level * 256) << 16);
    EXPECT_EQ(OwnVolumes(), QList<int>({PaValueOf(level), PaValueOf(level)})) << "level " << level;
    TVolume fresh;
    EXPECT_EQ(fresh.GetVolume(), level);
    EXPECT_EQ(fresh.GetLeft(), level);
    EXPECT_EQ(fresh.GetRight(), level);
  }
  // 128 is what the user sees as 50 %.
  ASSERT_TRUE(vol.SetVolume(128));
  EXPECT_EQ(OwnVolumes(), QList<int>({PaValueOf(128), PaValueOf(128)}));
}

TEST_F(VolumeTest, OneChannelKeepsTheOther) {
  OwnStream stream(sink.name);
  ASSERT_NE(stream.s, nullptr);
  TVolume vol;
  ASSERT_TRUE(vol.SetVolume(100));
  ASSERT_TRUE(vol.SetLeft(200));
  EXPECT_EQ(OwnVolumes(), QList<int>({PaValueOf(200), PaValueOf(100)}));
  ASSERT_TRUE(vol.SetRight(30));
  EXPECT_EQ(OwnVolumes(), QList<int>({PaValueOf(200), PaValueOf(30)}));
  EXPECT_EQ(vol.GetLeft(), 200);
  EXPECT_EQ(vol.GetRight(), 30);
  EXPECT_EQ(vol.GetVolume(), 200) << "the louder channel";
}

// The user left the stream unbalanced (in the desktop's mixer): the louder
// side is the level, and the first change makes both channels equal.
TEST_F(VolumeTest, UnbalancedStreamReadsTheLouderChannel) {
  OwnStream stream(sink.name);
  ASSERT_NE(stream.s, nullptr);
  const QList<TSinkInput> own = SinkInputsOf(Pid());
  ASSERT_EQ(own.size(), 1);
  bool ok = false;
  Pactl({"set-sink-input-volume", QString::number(own.first().index), "20000", "50000"}, &ok);
  ASSERT_TRUE(ok);
  TVolume vol;
  const int right = int((qint64(50000) * 0xFFFF + 32768) / 65536) >> 8;
  EXPECT_EQ(vol.GetVolume(), right);
  EXPECT_LT(vol.GetLeft(), vol.GetRight());
  ASSERT_TRUE(vol.SetVolume(vol.GetVolume()));
  EXPECT_EQ(OwnVolumes(), QList<int>({PaValueOf(right), PaValueOf(right)}));
}

// A level change keeps the balance the user set: the louder channel takes
// the level, the other keeps its share.
TEST_F(VolumeTest, LevelKeepsTheBalance) {
  OwnStream stream(sink.name);
  ASSERT_NE(stream.s, nullptr);
  const QList<TSinkInput> own = SinkInputsOf(Pid());
  ASSERT_EQ(own.size(), 1);
  struct Case {
    int left, right, level, wantLeft, wantRight;
  } cases[] = {
      {19661, 52429, 128, 12288, 32768}, // 30 % / 80 %: 3 : 8 stays
      {52429, 19661, 255, 65280, 24480},
      {0, 0, 128, 32768, 32768}, // silent: no balance to keep
      {40000, 40000, 0, 0, 0},
      {85197, 85197, 255, 65280, 65280}, // 130 %: the bar's top is 100 %
  };
  for (const Case &c : cases) {
    bool ok = false;
    Pactl({"set-sink-input-volume", QString::number(own.first().index), QString::number(c.left),
           QString::number(c.right)},
          &ok);
    ASSERT_TRUE(ok);
    TVolume vol;
    ASSERT_TRUE(vol.SetLevel(c.level));
    const QList<int> raw = OwnVolumes();
    ASSERT_EQ(raw.size(), 2);
    EXPECT_NEAR(raw[0], c.wantLeft, 3) << c.left << "/" << c.right << " -> " << c.level;
    EXPECT_NEAR(raw[1], c.wantRight, 3) << c.left << "/" << c.right << " -> " << c.level;
    EXPECT_EQ(vol.GetVolume(), c.level);
  }
  TVolume vol;
  const int before = vol.GetVolume();
  const TStatus refused = vol.SetLevel(256);
  EXPECT_EQ(refused.Error(), "Range error of the right channel [0 to 255].");
  EXPECT_EQ(vol.GetVolume(), before) << "a refused level writes nothing";
}

// While nothing plays the level is kept and the next stream gets it; the
// streams of other programs and the sink keep theirs.
TEST_F(VolumeTest, NoStreamKeepsTheLevelForTheNextOne) {
  QProcess other; // another program playing into the same sink
  other.start("pacat", {"--playback", "--device=" + sink.name, "--client-name=other-program"});
  ASSERT_TRUE(other.waitForStarted());
  ASSERT_TRUE(WaitFor([&] { return SinkInputsOf(other.processId()).size() == 1; }, 10000));
  const QList<int> otherBefore = SinkInputsOf(other.processId()).first().volumes;

  TVolume vol;
  ASSERT_TRUE(vol.Available());
  EXPECT_FALSE(vol.StreamFound());
  ASSERT_TRUE(vol.SetLevel(100));
  EXPECT_EQ(vol.GetVolume(), 100) << "kept while nothing plays";
  EXPECT_FALSE(vol.StreamFound());
  {
    OwnStream stream(sink.name);
    ASSERT_NE(stream.s, nullptr);
    vol.Apply();
    EXPECT_EQ(OwnVolumes(), QList<int>({PaValueOf(100), PaValueOf(100)}));
    ASSERT_TRUE(vol.SetVolume(60));
    EXPECT_EQ(OwnVolumes(), QList<int>({PaValueOf(60), PaValueOf(60)}));
  }
  EXPECT_EQ(vol.GetVolume(), 60) << "the last stream's level stays";
  OwnStream next(sink.name);
  ASSERT_NE(next.s, nullptr);
  vol.Apply();
  EXPECT_EQ(OwnVolumes(), QList<int>({PaValueOf(60), PaValueOf(60)}));
  EXPECT_EQ(SinkInputsOf(other.processId()).value(0).volumes, otherBefore)
      << "other programs keep their level";
  other.kill();
  other.waitForFinished();
}

// A sound server that remembers each program's level (its stream memory, as
// desktops run it), private to this test: the level set while nothing plays
// is what the next start reads and what the program's next stream starts
// with, from the server itself.
TEST(VolumeMemoryTest, TheServerRemembersTheLevelForTheProgram) {
  QTemporaryDir dir;
  const QString runtime = dir.filePath("run"), home = dir.filePath("home");
  ASSERT_TRUE(QDir().mkpath(runtime) && QDir().mkpath(home));
  QFile::setPermissions(runtime,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcess server;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtime);
  // Its memory goes with the test: every place a server keeps it is ours.
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/config");
  env.insert("XDG_STATE_HOME", home + "/state");
  env.insert("PULSE_STATE_PATH", home + "/pulse");
  env.remove("PULSE_SERVER");
  // Off the session bus: the desktop's own server holds the server's name there.
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  env.remove("DISPLAY");
  server.setProcessEnvironment(env);
  server.setProcessChannelMode(QProcess::MergedChannels);
  server.start("pulseaudio",
               {"--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes",
                "--load=module-null-sink sink_name=remembering",
                "--load=module-native-protocol-unix", "--load=module-stream-restore"});
  if (!server.waitForStarted())
    GTEST_SKIP() << "no pulseaudio program";
  const QString socket = runtime + "/pulse/native";
  const QByteArray saved = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
  struct Restore {
    QByteArray saved;
    QProcess &server;
    ~Restore() {
      if (saved.isNull())
        qunsetenv("PULSE_SERVER");
      else
        qputenv("PULSE_SERVER", saved);
      server.kill();
      server.waitForFinished();
    }
  } restore{saved, server};
  ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(socket); }, 10000))
      << server.readAll().toStdString();
  constexpr const char *kProgram = "vidora-remembered";
  ASSERT_TRUE(WaitFor([&] { return TVolume(kProgram).Available(); }, 10000))
      << server.readAll().toStdString();
  {
    TVolume first(kProgram);
    EXPECT_EQ(first.GetVolume(), 255) << "nothing remembered yet";
    ASSERT_TRUE(first.SetLevel(100));
    EXPECT_FALSE(first.StreamFound());
  }
  TVolume next(kProgram); // the next start of the program
  EXPECT_EQ(next.GetVolume(), 100);
  EXPECT_EQ(TVolume("another-program").GetVolume(), 255) << "the memory is per program";
  OwnStream stream({}, kProgram);
  ASSERT_NE(stream.s, nullptr);
  EXPECT_EQ(next.GetVolume(), 100);
  EXPECT_TRUE(next.StreamFound());
  EXPECT_EQ(SinkInputsOf(Pid()).value(0).volumes, QList<int>({PaValueOf(100), PaValueOf(100)}))
      << "the server starts the program's stream at its level";
}

TEST(VolumeRangeTest, OutOfRangeLevelsAreRefusedWithTheirMessages) {
  TVolume vol;
  const uint32_t word = vol.Word();
  const struct {
    std::function<TStatus()> call;
    const char *message;
  } cases[] = {
      {[&] { return vol.SetLeft(-1); }, "Range error of the left channel [0 to 255]."},
      {[&] { return vol.SetLeft(256); }, "Range error of the left channel [0 to 255]."},
      {[&] { return vol.SetRight(-1); }, "Range error of the right channel [0 to 255]."},
      {[&] { return vol.SetRight(1000); }, "Range error of the right channel [0 to 255]."},
      {[&] { return vol.SetVolume(256); }, "Range error of the right channel [0 to 255]."},
      {[&] { return vol.SetVolume(-5); }, "Range error of the right channel [0 to 255]."},
      {[&] { return vol.SetLevel(-1); }, "Range error of the right channel [0 to 255]."},
  };
  for (const auto &c : cases) {
    const TStatus status = c.call();
    EXPECT_FALSE(status.Ok()) << "no error for " << c.message;
    EXPECT_EQ(status.Error().toStdString(), c.message);
    EXPECT_EQ(vol.Word(), word) << "nothing written for " << c.message;
  }
}

// Without a reachable server nothing fails and nothing waits long: a missing
// socket, and a server that accepts the connection but never answers.
TEST(VolumeNoServerTest, CallsReturnQuicklyAndDoNothing) {
  QTcpServer silent; // the kernel accepts; nobody ever reads or answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const QByteArray mute = "tcp:127.0.0.1:" + QByteArray::number(silent.serverPort());
  const QByteArray saved = qgetenv("PULSE_SERVER");
  for (const QByteArray &server : {QByteArray("unix:/nonexistent/vidora/pulse"), mute}) {
    qputenv("PULSE_SERVER", server);
    QElapsedTimer t;
    t.start();
    TVolume vol;
    EXPECT_FALSE(vol.Available());
    EXPECT_EQ(vol.GetVolume(), 255) << "a new stream's level";
    for (int i = 0; i < 50; ++i) {
      EXPECT_TRUE(vol.SetVolume(i)) << "a missing server is no error";
      EXPECT_TRUE(vol.SetLeft(i));
      EXPECT_TRUE(vol.SetRight(i));
      EXPECT_EQ(vol.GetLeft(), i) << "the word written is kept";
      vol.Apply();
    }
    // One connect time-out at most; the rest is skipped.
    EXPECT_LT(t.elapsed(), 2000) << server.constData();
  }
  if (saved.isNull())
    qunsetenv("PULSE_SERVER");
  else
    qputenv("PULSE_SERVER", saved);
}

} // namespace
