// TVolume against a real PulseAudio server (the null sink test.sh starts) and
// without any server.
#include "PulseTestSupport.h"
#include "TVolume.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

bool ServerRuns() {
  bool ok = false;
  Pactl({"info"}, &ok);
  return ok;
}

// The raw channel volumes pactl reports for sink, e.g. {32769, 32769}.
QList<int> RawVolumes(const QString &sink) {
  const QString out = Pactl({"get-sink-volume", sink});
  QList<int> values;
  static const QRegularExpression re(QStringLiteral("(?:front-left|front-right|mono): (\\d+) "));
  for (auto it = re.globalMatch(out); it.hasNext();)
    values << it.next().captured(1).toInt();
  return values;
}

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

class VolumeTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!ServerRuns())
      GTEST_SKIP() << "no PulseAudio server (test.sh starts one)";
  }
};

TEST_F(VolumeTest, LevelsRoundTripThroughTheServer) {
  OwnSink sink;
  ASSERT_FALSE(sink.module.isEmpty());
  const QByteArray name = sink.name.toUtf8();
  TVolume vol(name.constData());
  ASSERT_TRUE(vol.Available());
  for (int level : {0, 1, 25, 127, 128, 200, 254, 255}) {
    ASSERT_TRUE(vol.SetVolume(level));
    EXPECT_EQ(vol.Word(), uint32_t(level * 256) | uint32_t(level * 256) << 16);
    EXPECT_EQ(RawVolumes(sink.name), QList<int>({PaValueOf(level), PaValueOf(level)}))
        << "level " << level;
    TVolume fresh(name.constData());
    EXPECT_EQ(fresh.GetVolume(), level);
    EXPECT_EQ(fresh.GetLeft(), level);
    EXPECT_EQ(fresh.GetRight(), level);
  }
  // 128 is what the user sees as 50 %.
  ASSERT_TRUE(vol.SetVolume(128));
  EXPECT_TRUE(Pactl({"get-sink-volume", sink.name}).contains(QLatin1String("50%")));
}

TEST_F(VolumeTest, OneChannelKeepsTheOther) {
  OwnSink sink;
  ASSERT_FALSE(sink.module.isEmpty());
  const QByteArray name = sink.name.toUtf8();
  TVolume vol(name.constData());
  ASSERT_TRUE(vol.SetVolume(100));
  ASSERT_TRUE(vol.SetLeft(200));
  EXPECT_EQ(RawVolumes(sink.name), QList<int>({PaValueOf(200), PaValueOf(100)}));
  ASSERT_TRUE(vol.SetRight(30));
  EXPECT_EQ(RawVolumes(sink.name), QList<int>({PaValueOf(200), PaValueOf(30)}));
  EXPECT_EQ(vol.GetLeft(), 200);
  EXPECT_EQ(vol.GetRight(), 30);
  EXPECT_EQ(vol.GetVolume(), 200) << "the louder channel";
}

// Another program left the sink unbalanced: the louder side is the level.
TEST_F(VolumeTest, UnbalancedSinkReadsTheLouderChannel) {
  OwnSink sink;
  ASSERT_FALSE(sink.module.isEmpty());
  const QByteArray name = sink.name.toUtf8();
  bool ok = false;
  Pactl({"set-sink-volume", sink.name, "20000", "50000"}, &ok);
  ASSERT_TRUE(ok);
  TVolume vol(name.constData());
  const int right = int((qint64(50000) * 0xFFFF + 32768) / 65536) >> 8;
  EXPECT_EQ(vol.GetVolume(), right);
  EXPECT_LT(vol.GetLeft(), vol.GetRight());
  ASSERT_TRUE(vol.SetVolume(vol.GetVolume()));
  EXPECT_EQ(RawVolumes(sink.name), QList<int>({PaValueOf(right), PaValueOf(right)}))
      << "the first change makes both channels equal";
}

// A level change keeps the balance another program (or the user) set: the
// louder channel takes the level, the other keeps its share.
TEST_F(VolumeTest, LevelKeepsTheBalance) {
  OwnSink sink;
  ASSERT_FALSE(sink.module.isEmpty());
  const QByteArray name = sink.name.toUtf8();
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
    Pactl({"set-sink-volume", sink.name, QString::number(c.left), QString::number(c.right)}, &ok);
    ASSERT_TRUE(ok);
    TVolume vol(name.constData());
    ASSERT_TRUE(vol.SetLevel(c.level));
    const QList<int> raw = RawVolumes(sink.name);
    ASSERT_EQ(raw.size(), 2);
    EXPECT_NEAR(raw[0], c.wantLeft, 2) << c.left << "/" << c.right << " -> " << c.level;
    EXPECT_NEAR(raw[1], c.wantRight, 2) << c.left << "/" << c.right << " -> " << c.level;
    EXPECT_EQ(vol.GetVolume(), c.level);
  }
  TVolume vol(name.constData());
  const int before = vol.GetVolume();
  const TStatus refused = vol.SetLevel(256);
  EXPECT_EQ(refused.Error(), "Range error of the right channel [0 to 255].");
  EXPECT_EQ(vol.GetVolume(), before) << "a refused level writes nothing";
}

// The desktop's default sink, read back with the server's own client.
TEST_F(VolumeTest, DefaultSinkFollowsSetVolume) {
  TVolume vol;
  ASSERT_TRUE(vol.Available());
  const int before = vol.GetVolume();
  ASSERT_TRUE(vol.SetVolume(77));
  EXPECT_EQ(RawVolumes("@DEFAULT_SINK@"), QList<int>({PaValueOf(77), PaValueOf(77)}));
  EXPECT_EQ(vol.GetVolume(), 77);
  ASSERT_TRUE(vol.SetVolume(before));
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
    EXPECT_EQ(vol.GetVolume(), 0);
    for (int i = 0; i < 50; ++i) {
      EXPECT_TRUE(vol.SetVolume(i)) << "a missing server is no error";
      EXPECT_TRUE(vol.SetLeft(i));
      EXPECT_TRUE(vol.SetRight(i));
      EXPECT_EQ(vol.GetLeft(), i) << "the word written is kept";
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
