// Mending AVI files a writer left unfinished, beyond 1 GB included: the
// mended file is read to its end, through every RIFF part, by GStreamer's
// demuxer and by ffprobe, and a seek into the last part lands there.
#include "AviRepair.h"
#include "GstRuntime.h"
#include "TSmallDisk.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

namespace {

// ---- Small files in the layout the writer leaves when it cannot finish:
// placeholders in the headers, the sizes of RIFF parts and frames lists
// unset, the indexes of every part it closed in place, the last part cut.

constexpr int kWidth = 32, kHeight = 24;
constexpr int kFrameBytes = kWidth * kHeight * 3 / 2; // I420
constexpr int kAudioBytes = 320;                      // 40 ms of 8 kHz mono S16
constexpr int kSlot = 24 + 32 * 16;                   // room for 32 super index entries

QByteArray Le32(uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i)
    b[i] = char((v >> (8 * i)) & 0xff);
  return b;
}

QByteArray Le16(uint16_t v) {
  return Le32(v).left(2);
}

QByteArray Chunk(const char *id, const QByteArray &data) {
  QByteArray c = QByteArray(id, 4) + Le32(uint32_t(data.size())) + data;
  if (data.size() & 1)
    c += '\0';
  return c;
}

QByteArray List(const char *type, const QByteArray &body) {
  return QByteArray("LIST", 4) + Le32(uint32_t(4 + body.size())) + QByteArray(type, 4) + body;
}

QByteArray StreamHeader(const char *type, const char *handler, uint32_t scale, uint32_t rate,
                        uint32_t sampleSize) {
  QByteArray h = QByteArray(type, 4) + QByteArray(handler, 4);
  h += Le32(0) + Le16(0) + Le16(0) + Le32(0) + Le32(scale) + Le32(rate) + Le32(0);
  h += Le32(0) /* length: unset */ + Le32(0) + Le32(0xffffffff) + Le32(sampleSize);
  h += QByteArray(8, '\0');
  return Chunk("strh", h);
}

QByteArray Header() {
  QByteArray avih = Le32(40000) + Le32(0) + Le32(0) + Le32(0x10) + Le32(0) /* frames */ + Le32(0) +
                    Le32(2) + Le32(0) + Le32(kWidth) + Le32(kHeight) + QByteArray(16, '\0');
  QByteArray bih = Le32(40) + Le32(kWidth) + Le32(kHeight) + Le16(1) + Le16(12) +
                   QByteArray("I420", 4) + Le32(kFrameBytes) + QByteArray(16, '\0');
  QByteArray wfx = Le16(1) + Le16(1) + Le32(8000) + Le32(16000) + Le16(2) + Le16(16) + Le16(0);
  const QByteArray slot = Chunk("JUNK", QByteArray(kSlot, '\0'));
  const QByteArray video =
      List("strl", StreamHeader("vids", "I420", 1, 25, 0) + Chunk("strf", bih) + slot);
  const QByteArray audio =
      List("strl", StreamHeader("auds", "\1\0\0\0", 1, 8000, 2) + Chunk("strf", wfx) + slot);
  const QByteArray odml = List("odml", Chunk("dmlh", Le32(0)));
  return List("hdrl", Chunk("avih", avih) + video + audio + odml);
}

// Frame n's picture: every byte n, so a frame read back names itself.
QByteArray Frame(int n) {
  return QByteArray(kFrameBytes, char(n & 0xff));
}

enum class TCut {
  AtFrameEnd,   // the writer stopped between two chunks
  InLastFrame,  // half of the last picture written
  InPartHeader, // a further part begun: its first 14 header bytes
  InIndex,      // the last part's indexes begun: its first index whole, half the second
  EmptyPart,    // a further part's header whole, no frame in it
};

struct TFixture {
  QByteArray bytes;
  int frames = 0; // whole pictures written
};

// parts: frames in each; every part but the last is closed with its indexes
// (zeros of the right size: the mending must write them). pageAligned pads
// the header so the file ends on a 4 KiB page: no slack a full disk could
// still write into.
TFixture MakeFixture(const std::vector<int> &parts, TCut cut, bool pageAligned = false) {
  TFixture f;
  f.bytes = QByteArray("RIFF", 4) + Le32(0) + QByteArray("AVI ", 4) + Header();
  const qsizetype moviAt = f.bytes.size();
  f.bytes += QByteArray("LIST", 4) + Le32(4) + QByteArray("movi", 4);
  int n = 0;
  for (size_t p = 0; p < parts.size(); ++p) {
    if (p > 0)
      f.bytes += QByteArray("RIFF", 4) + Le32(12) + QByteArray("AVIX", 4) + QByteArray("LIST", 4) +
                 Le32(0) + QByteArray("movi", 4);
    const bool last = p + 1 == parts.size();
    for (int i = 0; i < parts[p]; ++i, ++n) {
      if (last && cut == TCut::InLastFrame && i + 1 == parts[p]) {
        f.bytes += Chunk("00db", Frame(n)).left(8 + kFrameBytes / 2);
        break;
      }
      f.bytes += Chunk("00db", Frame(n)) + Chunk("01wb", QByteArray(kAudioBytes, '\0'));
      ++f.frames;
    }
    if (!last || cut == TCut::InIndex) {
      const int count = parts[p];
      const QByteArray ix0 = Chunk("ix00", QByteArray(24 + 8 * count, '\0'));
      const QByteArray ix1 = Chunk("ix01", QByteArray(24 + 8 * count, '\0'));
      f.bytes += ix0 + (last ? ix1.left(ix1.size() / 2) : ix1);
      if (p == 0 && !last)
        f.bytes += Chunk("idx1", QByteArray(16 * 2 * count, '\0'));
    }
  }
  if (cut == TCut::InPartHeader)
    f.bytes += QByteArray("RIFF\0\0\0\0AVIX\0\0", 14);
  if (cut == TCut::EmptyPart)
    f.bytes += QByteArray("RIFF", 4) + Le32(12) + QByteArray("AVIX", 4) + QByteArray("LIST", 4) +
               Le32(0) + QByteArray("movi", 4);
  if (pageAligned) {
    const qsizetype pad = 4096 - (f.bytes.size() + 8) % 4096;
    f.bytes.insert(moviAt, Chunk("JUNK", QByteArray(pad, '\0')));
  }
  return f;
}

// ---- Reading back with the real tools.

struct TDemuxed {
  bool ok = false;
  int frames = 0;
  QList<int> wrong;     // frames whose picture is not theirs
  double firstPts = -1; // of the first picture after the seek
  int firstPicture = -1;
};

// The pipeline of line, its element "file" reading or writing file.
GstElement *Launch(const QString &line, const QString &file) {
  EnsureGstInit();
  GError *error = nullptr;
  GstElement *pipe = gst_parse_launch(line.toUtf8().constData(), &error);
  if (!pipe) {
    g_clear_error(&error);
    return nullptr;
  }
  GstElement *element = gst_bin_get_by_name(GST_BIN(pipe), "file");
  g_object_set(element, "location", file.toUtf8().constData(), nullptr);
  gst_object_unref(element);
  return pipe;
}

// Every picture GStreamer's demuxer gives, from seconds on.
TDemuxed Demux(const QString &file, double seconds = 0) {
  TDemuxed out;
  GstElement *pipe =
      Launch("filesrc name=file ! avidemux name=demux demux.video_0 ! queue ! appsink name=sink "
             "sync=false demux.audio_0 ! queue ! fakesink sync=false",
             file);
  if (!pipe)
    return out;
  GstAppSink *sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipe), "sink"));
  gst_element_set_state(pipe, GST_STATE_PAUSED);
  bool ready =
      gst_element_get_state(pipe, nullptr, nullptr, 30 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
  if (ready && seconds > 0)
    ready =
        gst_element_seek_simple(pipe, GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                gint64(seconds * GST_SECOND)) &&
        gst_element_get_state(pipe, nullptr, nullptr, 30 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
  if (ready) {
    gst_element_set_state(pipe, GST_STATE_PLAYING);
    while (GstSample *s = gst_app_sink_try_pull_sample(sink, 30 * GST_SECOND)) {
      GstBuffer *buf = gst_sample_get_buffer(s);
      guint8 first = 0;
      gst_buffer_extract(buf, 0, &first, 1);
      if (out.frames == 0) {
        out.firstPts = double(GST_BUFFER_PTS(buf)) / GST_SECOND;
        out.firstPicture = first;
      }
      // Small pictures carry their number; the large file's are all alike.
      if (gst_buffer_get_size(buf) == size_t(kFrameBytes) && seconds == 0 &&
          first != (out.frames & 0xff))
        out.wrong << out.frames;
      ++out.frames;
      gst_sample_unref(s);
    }
    out.ok = gst_app_sink_is_eos(sink);
  }
  gst_element_set_state(pipe, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipe);
  return out;
}

// The duration gst-discoverer reports, in seconds; -1 when it reads none.
double DiscoveredDuration(const QString &file) {
  QProcess p;
  p.start(QStringLiteral("gst-discoverer-1.0"), {file});
  if (!p.waitForFinished(60000) || p.exitCode() != 0)
    return -1;
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("Duration: (\\d+):(\\d+):([\\d.]+)"))
          .match(QString::fromUtf8(p.readAllStandardOutput()));
  if (!m.hasMatch())
    return -1;
  return m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble();
}

// A mended file as players read it: every tool finds all frames kept, each
// the picture it was.
void ExpectPlaysWhole(const QString &file, uint32_t frames, const char *name) {
  const testsupport::TProbe p = testsupport::ProbeMedia(file);
  EXPECT_EQ(p.format, "avi") << name;
  EXPECT_EQ(p.frames, int(frames)) << name;
  EXPECT_NEAR(p.duration, frames / 25.0, 0.05) << name;
  EXPECT_NEAR(DiscoveredDuration(file), frames / 25.0, 0.05) << name;
  const TDemuxed d = Demux(file);
  EXPECT_TRUE(d.ok) << name;
  EXPECT_EQ(d.frames, int(frames)) << name;
  EXPECT_TRUE(d.wrong.isEmpty()) << name << ": first wrong picture " << d.wrong.value(0);
}

struct TCase {
  const char *name;
  std::vector<int> parts;
  TCut cut;
  uint32_t frames; // kept
  uint32_t parts_kept;
};

const TCase kCases[] = {
    {"one part, cut in its last frame", {40}, TCut::InLastFrame, 39, 1},
    {"two parts, cut in the last frame", {30, 20}, TCut::InLastFrame, 49, 2},
    {"two parts, stopped between frames", {30, 20}, TCut::AtFrameEnd, 50, 2},
    {"three parts, cut in the last frame", {30, 20, 12}, TCut::InLastFrame, 61, 3},
    {"cut inside the second part's header", {30}, TCut::InPartHeader, 30, 1},
    {"cut inside the first part's indexes", {30}, TCut::InIndex, 30, 1},
    {"cut inside the second part's indexes", {30, 20}, TCut::InIndex, 50, 2},
    {"a last part with no frames", {30}, TCut::EmptyPart, 30, 1},
    {"a last part with no frames after two", {30, 20}, TCut::EmptyPart, 50, 2},
    {"a part with no frames between two", {30, 0, 20}, TCut::InLastFrame, 49, 3},
};

TEST(AviRepairTest, EveryPartOfACutFileIsIndexed) {
  QTemporaryDir dir;

  for (const TCase &c : kCases) {
    const QString file = dir.filePath(QString::fromUtf8(c.name) + ".avi");
    const TFixture f = MakeFixture(c.parts, c.cut);
    ASSERT_EQ(uint32_t(f.frames), c.frames) << c.name;
    ASSERT_TRUE(testsupport::WriteFile(file, f.bytes));
    const TResult<TAviRepair> mended = RepairAvi(file);
    ASSERT_TRUE(mended.Ok()) << c.name << ": " << mended.Error().toStdString();
    EXPECT_EQ(mended->VideoFrames, c.frames) << c.name;
    EXPECT_EQ(mended->Parts, c.parts_kept) << c.name;
    EXPECT_EQ(mended->Chunks, 2 * c.frames) << c.name;
    // Nothing of a kept frame was written over.
    const QByteArray bytes = testsupport::ReadFile(file);
    EXPECT_GE(bytes.size(), qsizetype(c.frames) * (kFrameBytes + kAudioBytes + 16)) << c.name;
    ExpectPlaysWhole(file, c.frames, c.name);
    // A mended file is whole: mending it again changes no byte.
    const TResult<TAviRepair> again = RepairAvi(file);
    ASSERT_TRUE(again.Ok()) << c.name;
    EXPECT_EQ(again->DroppedBytes, 0) << c.name;
    EXPECT_EQ(testsupport::ReadFile(file), bytes) << c.name;
  }
}

// A seek into the last part plays from there in GStreamer, as in the file.
TEST(AviRepairTest, ASeekIntoTheLastPartLandsThere) {
  QTemporaryDir dir;
  const QString file = dir.filePath("seek.avi");
  ASSERT_TRUE(testsupport::WriteFile(file, MakeFixture({30, 20, 12}, TCut::InLastFrame).bytes));
  ASSERT_TRUE(RepairAvi(file).Ok());
  const TDemuxed d = Demux(file, 2.2); // frame 55, in the third part
  ASSERT_TRUE(d.ok);
  EXPECT_NEAR(d.firstPts, 2.2, 0.041);
  EXPECT_EQ(d.firstPicture, 55);
  EXPECT_EQ(d.frames, 61 - 55);
}

// On a full disk the indexes take the room of frames at the end: of the
// last part first, and the whole last part when even that is too little.
TEST(AviRepairTest, AFullDiskGivesFramesAtTheEndForTheIndexes) {
  if (!TSmallDisk::Available())
    GTEST_SKIP() << "no private mount namespace here";
  const struct {
    const char *name;
    std::vector<int> parts;
    uint32_t fewest, most, partsKept;
  } cases[] = {
      {"the last part gives frames", {30, 100}, 31, 129, 2},
      {"the last part goes whole", {30, 20}, 30, 30, 1},
  };
  for (const auto &c : cases) {
    TSmallDisk disk(4 << 20);
    ASSERT_TRUE(disk.Mounted());
    const QString file = disk.Path() + "full.avi";
    const TFixture f = MakeFixture(c.parts, TCut::AtFrameEnd, true);
    ASSERT_EQ(f.bytes.size() % 4096, 0);
    ASSERT_TRUE(testsupport::WriteFile(file, f.bytes));
    ASSERT_TRUE(disk.Fill());
    const TResult<TAviRepair> mended = RepairAvi(file);
    ASSERT_TRUE(mended.Ok()) << c.name << ": " << mended.Error().toStdString();
    EXPECT_GE(mended->VideoFrames, c.fewest) << c.name;
    EXPECT_LE(mended->VideoFrames, c.most) << c.name;
    EXPECT_EQ(mended->Parts, c.partsKept) << c.name;
    EXPECT_GT(mended->DroppedBytes, 0) << c.name;
    disk.Unfill();
    ExpectPlaysWhole(file, mended->VideoFrames, c.name);
  }
}

// ---- A real recording beyond 1 GB: raw pictures written by the muxer as
// fast as the disk takes them, the writer stopped before it finishes.

constexpr int kBigWidth = 1280, kBigHeight = 720;
constexpr int64_t kBigFrame = int64_t(kBigWidth) * kBigHeight * 3 / 2;

// Writes until the file holds more than bytes, then stops the pipeline
// without an end of stream: the muxer leaves the file as at a kill.
bool RecordUnfinished(const QString &file, int64_t bytes) {
  const QString line =
      QStringLiteral("videotestsrc pattern=solid-color num-buffers=2000 ! "
                     "video/x-raw,format=I420,width=%1,height=%2,framerate=25/1 ! queue ! mux. "
                     "audiotestsrc wave=silence num-buffers=2000 samplesperbuffer=1764 ! "
                     "audio/x-raw,format=S16LE,rate=44100,channels=2 ! queue ! mux. "
                     "avimux name=mux ! filesink name=file")
          .arg(kBigWidth)
          .arg(kBigHeight);
  GstElement *pipe = Launch(line, file);
  if (!pipe)
    return false;
  gst_element_set_state(pipe, GST_STATE_PLAYING);
  const bool grown = testsupport::WaitFor([&] { return QFileInfo(file).size() > bytes; }, 120000);
  gst_element_set_state(pipe, GST_STATE_NULL);
  gst_object_unref(pipe);
  return grown;
}

TEST(AviRepairTest, ARecordingBeyondOneGigabyteKeepsEveryPart) {
  QTemporaryDir dir;
  if (QStorageInfo(dir.path()).bytesAvailable() < (int64_t(3) << 30))
    GTEST_SKIP() << "less than 3 GB free for a file beyond 1 GB";
  const QString file = dir.filePath("big.avi");
  ASSERT_TRUE(RecordUnfinished(file, int64_t(1150) << 20));
  // Cut into the last chunk, as a full disk would.
  const int64_t written = QFileInfo(file).size() - 1000;
  ASSERT_TRUE(QFile::resize(file, written));
  const TResult<TAviRepair> mended = RepairAvi(file);
  ASSERT_TRUE(mended.Ok()) << mended.Error().toStdString();
  EXPECT_EQ(mended->Parts, 2u);
  // Every picture but the cut one is kept: each came with 1764 samples.
  const int64_t perFrame = kBigFrame + 8 + 1764 * 4 + 8;
  EXPECT_GE(int64_t(mended->VideoFrames), written / perFrame - 1);
  EXPECT_LE(mended->DroppedBytes, kBigFrame + 8);
  const uint32_t frames = mended->VideoFrames;
  const testsupport::TProbe p = testsupport::ProbeMedia(file);
  EXPECT_EQ(p.frames, int(frames));
  EXPECT_NEAR(p.duration, frames / 25.0, 0.05);
  // The sound runs a little ahead of the pictures in the file; the longer
  // stream makes the duration.
  const uint32_t sounds = mended->Chunks - frames;
  EXPECT_NEAR(DiscoveredDuration(file), std::max(frames, sounds) / 25.0, 0.05);
  // The second part starts past frame 770; a seek near the end plays there.
  const double at = (frames - 5) / 25.0;
  const TDemuxed d = Demux(file, at);
  ASSERT_TRUE(d.ok);
  EXPECT_NEAR(d.firstPts, at, 0.041);
  EXPECT_EQ(d.frames, 5);
}

} // namespace
