// Small helpers shared by the tests of every module.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <optional>

namespace testsupport {

// The program folder with the built programs and shipped data (ends in "/").
QString BinDir();
// The source tree root (ends in "/").
QString SourceDir();

// Writes bytes to a file, creating missing folders. Returns success.
bool WriteFile(const QString &path, const QByteArray &bytes);
QByteArray ReadFile(const QString &path);

// Runs the event loop until pred() holds or timeoutMs passes; returns pred().
bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 10000);

// The ids of the X windows that `xdotool search args...` finds (without
// --sync: wait with WaitFor). The search walks every window of the display;
// when another test's window vanishes during the walk, xdotool dies on the X
// error and has found nothing, so the walk is made again (up to 5 s).
QStringList XWindowsFound(const QStringList &args);

// The arguments a stand-in program (ArgsRecorder) wrote, one a line, to
// "<program>.args" (waited for up to timeoutMs, then removed), or nullopt
// when it never ran.
std::optional<QStringList> RecordedArguments(const QString &program, int timeoutMs = 10000);

// The ids of the processes (this one aside) whose command line names
// something under folder: the programs a test started on its files, and
// their children (an encoder outliving a killed job a moment).
QList<qint64> ProcessesUnder(const QString &folder);

// Writes a standard MIDI file of one note every half second, minutes long:
// played through a synthesiser, whose seeks render their way to the target.
bool MakeMidiFile(const QString &path, int minutes);

// Generates a small media file with real encoders (gst-launch-1.0, ffmpeg for
// the MPEG kinds). kind is one of "avi", "mp4", "mkv", "mp3", "wav", "ogg",
// "mpg" (MPEG-2 program stream), "mpeg1" (MPEG-1 program stream) or "dat"
// (VCD layout); seconds is its length.
// Video has a key frame every second. Returns false when the encoders fail.
bool MakeMediaFile(const QString &path, const QString &kind, int seconds = 2, int width = 320,
                   int height = 240);

// A 6-second video (MP4 or Matroska by path's extension) with three chapters
// made by ffmpeg from a metadata file: "开头" at 0 s, "Middle" at 2 s, "End"
// at 4 s.
bool MakeChapterFile(const QString &path);

// A 4-second video (container by path's extension, MPEG-4 video, a key frame
// every second) of four coloured quadrants: red top left, green top right,
// blue bottom left, white bottom right; stored at size, with pixels of
// aspect sar (e.g. "4/3"; "1/1" square).
bool MakeQuadrantFile(const QString &path, const QSize &size, const QString &sar = "1/1");

// The base URL of the HTTP test server (common/tests/testhttpd.cpp lists its
// routes), e.g. "http://127.0.0.1:18080": the one test.sh starts
// ($VIDORA_TEST_HTTP), or else one this test process starts on a free port
// (and stops at exit; VIDORA_TEST_HTTP is then set for child processes).
QString TestHttpBase();
// POSTs body to url (e.g. TestHttpBase() + "/set?path=/x" to stage a reply);
// the HTTP status, or -1 when no reply came.
int HttpPost(const QString &url, const QByteArray &body);
// GETs url; the body of a 2xx reply, else empty (e.g. TestHttpBase() + "/root").
QByteArray HttpGet(const QString &url);

// What ffprobe reads from a media file: the container's format name and
// duration in seconds, and each stream's codec name (video first as
// ffprobe lists them). An empty format when ffprobe cannot read it.
struct TProbe {
  QString format;
  double duration = 0;
  QStringList codecs;
  int frames = 0; // video frames ffprobe counted by reading the file
};
TProbe ProbeMedia(const QString &path);

// The end of a test program's main: RUN_ALL_TESTS' result. When every test
// was skipped and none failed it says so on a line CTest reads
// (SKIP_REGULAR_EXPRESSION), so the run is reported as skipped, not passed.
int FinishTests(int result);

} // namespace testsupport
