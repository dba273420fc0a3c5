// TAudioSources against the real PulseAudio server that test.sh starts (its
// null sink gives a monitor source), with a capture source of the test's own.
#include "PulseTestSupport.h"
#include "TAudioSources.h"

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// A capture source that is no monitor, unloaded again at the end.
struct OwnSource : TOwnPulseModule {
  OwnSource()
      : TOwnPulseModule(QStringLiteral("module-null-source"), QStringLiteral("source_name"),
                        QStringLiteral("vidora_source_test")) {}
};

// Every source the server itself lists, monitors included.
QStringList ServerSources() {
  QStringList names;
  for (const QString &line : Pactl({"list", "short", "sources"}).split('\n')) {
    const QStringList cols = line.split('\t');
    if (cols.size() > 1)
      names << cols[1];
  }
  return names;
}

class AudioSourcesTest : public ::testing::Test {
protected:
  void SetUp() override {
    bool ok = false;
    Pactl({"info"}, &ok);
    if (!ok)
      GTEST_SKIP() << "no PulseAudio server (test.sh starts one)";
  }
};

TEST_F(AudioSourcesTest, MonitorsAreLeftOutAndCaptureSourcesListed) {
  OwnSource own;
  ASSERT_FALSE(own.module.isEmpty());
  const QStringList server = ServerSources();
  ASSERT_TRUE(server.contains(QStringLiteral("test_null.monitor")))
      << server.join(' ').toStdString();

  TAudioSources sources;
  std::vector<std::string> listed;
  for (const TAudioSource &s : sources.List())
    listed.push_back(s.Name);
  for (const std::string &n : listed)
    EXPECT_EQ(n.find(".monitor"), std::string::npos) << n;
  EXPECT_NE(std::find(listed.begin(), listed.end(), own.name.toStdString()), listed.end());

  TAudioSource one;
  ASSERT_TRUE(sources.Query(own.name.toStdString(), one));
  EXPECT_EQ(one.Name, own.name.toStdString());
  EXPECT_FALSE(one.Description.empty());
  // A source without ports offers no input to choose.
  EXPECT_TRUE(one.Ports.empty());
  EXPECT_EQ(one.ActivePort, -1);

  EXPECT_FALSE(sources.Query("test_null.monitor", one)) << "a monitor is no input";
  EXPECT_FALSE(sources.Query("vidora_no_such_source", one));
  EXPECT_FALSE(sources.Query("", one));
}

TEST_F(AudioSourcesTest, SettingAnUnknownPortIsRefused) {
  OwnSource own;
  ASSERT_FALSE(own.module.isEmpty());
  TAudioSources sources;
  EXPECT_FALSE(sources.SetPort(own.name.toStdString(), "analog-input-mic"));
  EXPECT_FALSE(sources.SetPort("vidora_no_such_source", "analog-input-mic"));
  EXPECT_FALSE(sources.SetPort(own.name.toStdString(), ""));
  // The connection stays usable after a refusal.
  TAudioSource one;
  EXPECT_TRUE(sources.Query(own.name.toStdString(), one));
}

// The sample format the server itself runs a source at, monitors included
// (their format is the sink's).
TEST_F(AudioSourcesTest, OwnSampleFormatOfASource) {
  TOwnPulseModule own(QStringLiteral("module-null-source"), QStringLiteral("source_name"),
                      QStringLiteral("vidora_spec_test"),
                      {"rate=32000", "channels=1", "format=s16le"});
  ASSERT_FALSE(own.module.isEmpty());
  TAudioSources sources;
  TAudioSpec spec;
  ASSERT_TRUE(sources.OwnSpec(own.name.toStdString(), spec));
  EXPECT_EQ(spec.Format, "S16LE");
  EXPECT_EQ(spec.Rate, 32000);
  EXPECT_EQ(spec.Channels, 1);
  EXPECT_TRUE(sources.OwnSpec("test_null.monitor", spec));
  EXPECT_GT(spec.Rate, 0);
  EXPECT_FALSE(sources.OwnSpec("vidora_no_such_source", spec));
  EXPECT_FALSE(sources.OwnSpec("", spec));
}

TEST(AudioSourcesNoServerTest, ListsNothingAndChangesNothing) {
  const QByteArray saved = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", "unix:/nonexistent/vidora/pulse");
  TAudioSources sources;
  EXPECT_TRUE(sources.List().empty());
  TAudioSource one;
  EXPECT_FALSE(sources.Query("anything", one));
  EXPECT_FALSE(sources.SetPort("anything", "port"));
  TAudioSpec spec;
  EXPECT_FALSE(sources.OwnSpec("anything", spec));
  if (saved.isNull())
    qunsetenv("PULSE_SERVER");
  else
    qputenv("PULSE_SERVER", saved);
}

} // namespace
