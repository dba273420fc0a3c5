// Subtitles and tracks on real media: a subtitle file found beside the video
// by its base name, read in the encoding the detector finds (a GBK file shows
// the same picture as its UTF-8 twin), switched off, and the embedded audio
// and subtitle tracks of a Matroska file listed by their tags and chosen.
#include "MediaTestSupport.h"
#include "SubtitleFiles.h"
#include "TMediaGraph.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <gst/gst.h>
#include <gtest/gtest.h>

using testsupport::RenderFile;
using testsupport::WaitFor;
using testsupport::WriteFile;

namespace {

constexpr TMediaTime kSecond = 10'000'000;

QByteArray Gbk(const QString &text) {
  QStringEncoder gbk("GBK");
  return gbk.encode(text);
}

// A subtitle file as they come (the parser's type check reads 129 bytes).
const QString kCue = QStringLiteral("1\n00:00:00,000 --> 00:00:10,000\n中文字幕测试\n\n"
                                    "2\n00:00:10,500 --> 00:00:12,000\n第二行字幕\n\n"
                                    "3\n00:00:12,500 --> 00:00:14,000\n第三行字幕\n\n");

bool Ffmpeg(QStringList args) {
  args = QStringList{"-loglevel", "error", "-y"} + args;
  QProcess p;
  p.start("ffmpeg", args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Pixels of the picture's lower third that differ clearly between a and b.
int LowerThirdDifference(const QImage &a, const QImage &b) {
  if (a.size() != b.size() || a.isNull())
    return -1;
  int n = 0;
  for (int y = a.height() * 2 / 3; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
              std::abs(qBlue(p) - qBlue(q)) >
          120)
        ++n;
    }
  return n;
}

// The picture at position, paused; null when the seek brought none.
QImage FrameAt(TMediaGraph &g, TMediaTime position) {
  QSignalSpy frames(&g, &TMediaGraph::FrameReady);
  if (!g.SetPositions(position, 0))
    return {};
  if (!WaitFor([&] { return !g.Busy() && frames.count() > 0; }, 5000))
    return {};
  return g.CurrentFrame().copy();
}

TEST(SubtitleFiles, FoundBesideTheVideoByItsBaseName) {
  const struct {
    QStringList present;
    const char *expected; // empty: none
  } cases[] = {
      {{"第1集.srt"}, "第1集.srt"},
      {{"第1集.sub", "第1集.ass", "第1集.srt"}, "第1集.srt"},
      {{"第1集.ssa", "第1集.sub"}, "第1集.ssa"},
      {{"第1集.SRT"}, "第1集.SRT"},
      {{"第1集.en.srt", "第2集.srt", "第1集.txt"}, ""},
      {{}, ""},
  };
  for (const auto &c : cases) {
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath("第1集.avi"), "x"));
    for (const QString &name : c.present)
      ASSERT_TRUE(WriteFile(dir.filePath(name), "1\n"));
    const QString expected = *c.expected ? dir.filePath(QString::fromUtf8(c.expected)) : QString();
    EXPECT_EQ(ExternalSubtitleOf(dir.filePath("第1集.avi")), expected)
        << c.present.join(",").toStdString();
  }
  EXPECT_EQ(ExternalSubtitleOf("/nonexistent/a.avi"), "");
}

TEST(SubtitleFiles, EncodingOfTheText) {
  QTemporaryDir dir;
  const QString long8 = kCue.repeated(4000); // past the sample, cut inside a character
  const struct {
    const char *what;
    QByteArray bytes;
    const char *expected;
  } cases[] = {
      {"GBK", Gbk(kCue), "GBK"},
      {"UTF-8", kCue.toUtf8(), "UTF-8"},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + kCue.toUtf8(), "UTF-8"},
      {"UTF-16LE",
       QByteArray("\xFF\xFE") +
           QByteArray(reinterpret_cast<const char *>(kCue.utf16()), kCue.size() * 2),
       "UTF-16LE"},
      {"long UTF-8", long8.toUtf8(), "UTF-8"},
      {"long GBK", Gbk(long8), "GBK"},
  };
  for (const auto &c : cases) {
    const QString file = dir.filePath("s.srt");
    ASSERT_TRUE(WriteFile(file, c.bytes));
    EXPECT_EQ(SubtitleEncodingOf(file), c.expected) << c.what;
  }
  EXPECT_EQ(SubtitleEncodingOf(dir.filePath("missing.srt")), "");
}

class SubtitleTracks : public ::testing::Test {
protected:
  static void SetUpTestSuite() { qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true"); }
  QTemporaryDir dir;
};

TEST_F(SubtitleTracks, ExternalSubtitleInThePictureReadInItsEncodingAndSwitchedOff) {
  const QString plain = dir.filePath("plain/第1集.avi");
  ASSERT_TRUE(testsupport::MakeMediaFile(plain, "avi", 3));
  const QString gbk = dir.filePath("gbk/第1集.avi"), utf8 = dir.filePath("utf8/第1集.avi");
  for (const QString &copy : {gbk, utf8}) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).path()));
    ASSERT_TRUE(QFile::copy(plain, copy));
  }
  ASSERT_TRUE(WriteFile(dir.filePath("gbk/第1集.srt"), Gbk(kCue)));
  ASSERT_TRUE(WriteFile(dir.filePath("utf8/第1集.srt"), kCue.toUtf8()));

  TMediaGraph g;
  ASSERT_TRUE(RenderFile(g, plain));
  EXPECT_TRUE(g.Tracks(TTrackKind::Subtitle).isEmpty()) << "no subtitle beside it";
  const QImage noneAtStart = g.CurrentFrame().copy();
  const QImage none = FrameAt(g, kSecond);

  ASSERT_TRUE(RenderFile(g, utf8));
  EXPECT_GT(LowerThirdDifference(noneAtStart, g.CurrentFrame()), 200) << "in the opened picture";
  const QImage fromUtf8 = FrameAt(g, kSecond);
  ASSERT_TRUE(RenderFile(g, gbk));
  ASSERT_EQ(g.Tracks(TTrackKind::Subtitle).size(), 1);
  EXPECT_EQ(g.CurrentTrack(TTrackKind::Subtitle), 0);
  const QImage fromGbk = FrameAt(g, kSecond);
  EXPECT_GT(LowerThirdDifference(none, fromUtf8), 200) << "the subtitle is in the picture";
  EXPECT_LT(LowerThirdDifference(fromGbk, fromUtf8), 20) << "the GBK text reads as its twin";

  ASSERT_TRUE(g.SelectTrack(TTrackKind::Subtitle, -1));
  EXPECT_EQ(g.CurrentTrack(TTrackKind::Subtitle), -1);
  EXPECT_LT(LowerThirdDifference(none, FrameAt(g, kSecond)), 20) << "switched off";
  ASSERT_TRUE(g.SelectTrack(TTrackKind::Subtitle, 0));
  EXPECT_GT(LowerThirdDifference(none, FrameAt(g, kSecond)), 200) << "on again";

  // The next medium without a subtitle shows none (the playbin is reused).
  ASSERT_TRUE(RenderFile(g, plain));
  EXPECT_TRUE(g.Tracks(TTrackKind::Subtitle).isEmpty());
  EXPECT_LT(LowerThirdDifference(none, FrameAt(g, kSecond)), 20);
}

// Holds back the cues of every subtitle parser once, for a moment, each time
// it is armed: the video reaches the overlay before its cue does, as on a
// busy machine.
class TLateCues {
public:
  TLateCues() {
    m_hook = g_signal_add_emission_hook(Signal(), 0, &TLateCues::OnAdded, this, nullptr);
  }
  ~TLateCues() { g_signal_remove_emission_hook(Signal(), m_hook); }
  void Arm() { m_armed = true; }

private:
  static guint Signal() { return g_signal_lookup("deep-element-added", GST_TYPE_BIN); }
  static gboolean OnAdded(GSignalInvocationHint *, guint n, const GValue *params, gpointer self) {
    GstElement *e = n > 2 ? GST_ELEMENT(g_value_get_object(&params[2])) : nullptr;
    GstElementFactory *f = e ? gst_element_get_factory(e) : nullptr;
    if (f && std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)), "subparse") == 0) {
      GstPad *pad = gst_element_get_static_pad(e, "src");
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, &TLateCues::Hold, self, nullptr);
      gst_object_unref(pad);
    }
    return TRUE;
  }
  static GstPadProbeReturn Hold(GstPad *, GstPadProbeInfo *, gpointer self) {
    if (static_cast<TLateCues *>(self)->m_armed.exchange(false))
      g_usleep(300 * 1000);
    return GST_PAD_PROBE_OK;
  }

  gulong m_hook = 0;
  std::atomic<bool> m_armed{false};
};

// A cue that comes after its picture is still drawn into it: as the medium
// opens and after a paused seek (the pictures a paused graph keeps showing).
// On a busy machine the parser's segment after the seek comes late or stale
// as well; the sanitizer build run in parallel shows it.
TEST_F(SubtitleTracks, ALateCueIsStillInThePicture) {
  const QString plain = dir.filePath("plain/第1集.avi");
  ASSERT_TRUE(testsupport::MakeMediaFile(plain, "avi", 3));
  const QString late = dir.filePath("late/第1集.avi");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(late).path()));
  ASSERT_TRUE(QFile::copy(plain, late));
  ASSERT_TRUE(WriteFile(dir.filePath("late/第1集.srt"), kCue.toUtf8()));
  TMediaGraph g;
  ASSERT_TRUE(RenderFile(g, plain));
  const QImage noneAtStart = g.CurrentFrame().copy();
  const QImage none = FrameAt(g, kSecond);
  TLateCues lateCues;
  lateCues.Arm();
  ASSERT_TRUE(RenderFile(g, late));
  EXPECT_GT(LowerThirdDifference(noneAtStart, g.CurrentFrame()), 200) << "as it opens";
  lateCues.Arm();
  EXPECT_GT(LowerThirdDifference(none, FrameAt(g, kSecond)), 200) << "after a paused seek";
  // Waiting for the cues never holds the picture up for good.
  QSignalSpy complete(&g, &TMediaGraph::GraphComplete);
  ASSERT_TRUE(g.Play());
  EXPECT_TRUE(WaitFor([&] { return !complete.isEmpty(); }, 6000));
}

TEST_F(SubtitleTracks, EmbeddedTracksAreListedByTheirTagsAndChosen) {
  const QString srt = dir.filePath("in.srt");
  ASSERT_TRUE(WriteFile(srt, kCue.toUtf8()));
  const QString mkv = dir.filePath("tracks.mkv");
  ASSERT_TRUE(Ffmpeg({"-f",
                      "lavfi",
                      "-i",
                      "testsrc=duration=3:size=320x240:rate=25",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=440:duration=3",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=880:duration=3",
                      "-i",
                      srt,
                      "-map",
                      "0",
                      "-map",
                      "1",
                      "-map",
                      "2",
                      "-map",
                      "3",
                      "-c:v",
                      "mpeg4",
                      "-g",
                      "25",
                      "-c:a",
                      "mp2",
                      "-c:s",
                      "srt",
                      "-metadata:s:a:0",
                      "language=chi",
                      "-metadata:s:a:0",
                      "title=国语",
                      "-metadata:s:a:1",
                      "language=eng",
                      "-metadata:s:s:0",
                      "language=chi",
                      mkv}));
  TMediaGraph g;
  ASSERT_TRUE(RenderFile(g, mkv));
  const QList<TMediaTrack> audio = g.Tracks(TTrackKind::Audio);
  ASSERT_EQ(audio.size(), 2);
  EXPECT_EQ(audio[0].Title, "国语");
  EXPECT_FALSE(audio[0].Language.isEmpty());
  EXPECT_FALSE(audio[1].Language.isEmpty());
  EXPECT_NE(audio[0].Language, audio[1].Language);
  EXPECT_EQ(g.CurrentTrack(TTrackKind::Audio), 0);
  ASSERT_TRUE(g.Play());
  ASSERT_TRUE(g.SelectTrack(TTrackKind::Audio, 1));
  EXPECT_EQ(g.CurrentTrack(TTrackKind::Audio), 1);
  EXPECT_FALSE(g.SelectTrack(TTrackKind::Audio, 2)) << "no such track";
  EXPECT_FALSE(g.SelectTrack(TTrackKind::Audio, -1)) << "sound is never switched off here";

  ASSERT_EQ(g.Tracks(TTrackKind::Subtitle).size(), 1);
  EXPECT_EQ(g.CurrentTrack(TTrackKind::Subtitle), 0);
  ASSERT_TRUE(g.SelectTrack(TTrackKind::Subtitle, -1));
  EXPECT_EQ(g.CurrentTrack(TTrackKind::Subtitle), -1);
  EXPECT_EQ(g.State(), TMediaGraph::gsPlaying) << "switching goes on playing";

  g.ClearGraph();
  EXPECT_TRUE(g.Tracks(TTrackKind::Audio).isEmpty());
  EXPECT_EQ(g.CurrentTrack(TTrackKind::Audio), -1);
}

} // namespace

// Media let go while their preroll is still building the sinks: a file with
// a subtitle beside it and one without alternate (each changes the playbin's
// flags and so its sinks), cut short at every point of the preroll, then by
// a preload taken over. The graph neither aborts nor stays broken.
TEST_F(SubtitleTracks, MediaLetGoDuringTheirPrerollLeaveAWorkingGraph) {
  const QString plain = dir.filePath("plain/a.avi"), titled = dir.filePath("titled/b.avi");
  ASSERT_TRUE(testsupport::MakeMediaFile(plain, "avi", 2));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(titled).path()));
  ASSERT_TRUE(QFile::copy(plain, titled));
  ASSERT_TRUE(WriteFile(dir.filePath("titled/b.srt"), kCue.toUtf8()));

  TMediaGraph g;
  ASSERT_TRUE(RenderFile(g, plain));
  QElapsedTimer spin;
  for (int round = 0; round < 300; ++round) {
    const QString &file = round % 2 ? titled : plain;
    if (round % 3 == 2) {
      g.ClearGraph(); // a preload starts from an empty graph
      ASSERT_TRUE(g.PreloadFile(file));
    }
    g.Open(file);
    // Let go after a different share of the preroll each round (the events
    // of the window thread keep coming meanwhile).
    spin.start();
    while (spin.nsecsElapsed() < qint64(round % 12) * 2'000'000)
      QCoreApplication::processEvents();
    if (round % 4 == 1)
      g.ClearGraph();
  }
  g.ClearGraph();
  ASSERT_TRUE(RenderFile(g, titled));
  EXPECT_EQ(g.Tracks(TTrackKind::Subtitle).size(), 1);
  ASSERT_TRUE(RenderFile(g, plain));
  EXPECT_TRUE(g.Tracks(TTrackKind::Subtitle).isEmpty());
}
