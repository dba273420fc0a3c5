/*
 * Gives tests the outside world they need: files and processes, the event loop, generated media,
 * an HTTP server and a probe that reads results back. Media makers run external programs and
 * report success only after a normal exit with code 0. The HTTP helpers work on addresses built
 * from TestHttpBase, which starts a server at the first call that finds none and shares it through
 * VIDORA_TEST_HTTP, so later calls and child processes meet the same one. The server's process id
 * is kept in a file-wide variable for the exit handler. An application object must exist before a
 * server is started, because its folder is searched for the server program.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

// The environment overrides the folder fixed at build time. Its value is returned as it stands, so
// it must end in "/" too: StartOwnServer appends a relative path directly.
QString BinDir() {
  QByteArray env = qgetenv("VIDORA_BIN_DIR");
  if (!env.isEmpty())
    return QString::fromUtf8(env);
  return QStringLiteral(VIDORA_BIN_DIR);
}

QString SourceDir() {
  return QStringLiteral(VIDORA_SOURCE_DIR);
}

// An existing file is replaced. A folder that cannot be made shows up as a failed open, so the
// result of mkpath is not looked at.
bool WriteFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  return f.write(bytes) == bytes.size();
}

// Empty for an unreadable file as well as for an empty one. ProcessesUnder relies on this when a
// process ends between the listing and the read.
QByteArray ReadFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll();
}

// The condition is tested before the clock, so a timeout of 0 still tests it. Events are handled
// on the calling thread, so slots and timers may run inside this call.
bool WaitFor(const std::function<bool()> &pred, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!pred()) {
    // One last test after expiry: the condition may have come true during the final round of
    // events and sleep.
    if (deadline.hasExpired())
      return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents returns at once when nothing is pending; without the sleep the loop would use
    // a whole processor.
    QThread::msleep(5);
  }
  return true;
}

QStringList XWindowsFound(const QStringList &args) {
  QDeadlineTimer deadline(5000);
  for (;;) {
    QProcess x;
    x.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + args);
    x.waitForFinished(5000);
    const QByteArray err = x.readAllStandardError();
    // Only the X error leads to another search. Any other outcome, including xdotool not starting,
    // returns what was printed, which may be an empty list.
    if (!err.contains("X Error of failed request") || deadline.hasExpired())
      return QString::fromUtf8(x.readAllStandardOutput())
          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QThread::msleep(20);
  }
}

std::optional<QStringList> RecordedArguments(const QString &program, int timeoutMs) {
  const QString file = program + QStringLiteral(".args");
  if (!WaitFor([&] { return QFile::exists(file); }, timeoutMs))
    return std::nullopt;
  // "a\nb\n" splits into "a", "b" and an empty string, and the last is dropped. A program run
  // without arguments and leaving an empty file thus gives an empty list, not nullopt.
  QStringList args = QString::fromUtf8(ReadFile(file)).split('\n');
  args.removeLast(); // after the last line's end
  // Removed so that the next call waits for a new run instead of reading this one again.
  QFile::remove(file);
  return args;
}

QList<qint64> ProcessesUnder(const QString &folder) {
  QList<qint64> found;
  const QByteArray marker = folder.toUtf8();
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    // Arguments in cmdline are separated by zero bytes, so the folder has to occur within a single
    // argument. It is a plain substring match: "/tmp/a" also finds "/tmp/ab".
    if (ok && pid != QCoreApplication::applicationPid() &&
        ReadFile(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline")).contains(marker))
      found << pid;
  }
  return found;
}

bool MakeMidiFile(const QString &path, int minutes) {
  // Seven bits a byte, highest group first, with the top bit set on every byte but the last: 480
  // becomes 83 60 in hexadecimal.
  auto number = [](QByteArray &out, quint32 n) { // a variable-length quantity
    QByteArray bytes(1, char(n & 0x7F));
    while (n >>= 7)
      bytes.prepend(char((n & 0x7F) | 0x80));
    out += bytes;
  };
  // Fixed-size numbers go highest byte first: 480 in two bytes is 01 E0.
  auto big = [](QByteArray &out, quint32 n, int size) {
    for (int i = size - 1; i >= 0; --i)
      out += char((n >> (8 * i)) & 0xFF);
  };
  constexpr int kTicks = 480; // per quarter note; 120 a minute by default
  QByteArray track;
  // A quarter note lasts half a second at 120 a minute, hence 120 notes for each minute. Each note
  // starts 0 ticks after the previous one ends and stops 480 ticks later, so there are no gaps;
  // pitches cycle through 60 to 71.
  for (int i = 0; i < minutes * 120; ++i) {
    const char note = char(60 + i % 12);
    number(track, 0);
    track += QByteArray("\x90", 1) + note + char(80);
    number(track, kTicks);
    track += QByteArray("\x80", 1) + note + char(0);
  }
  number(track, 0);
  // The length is given because the last byte is zero and would otherwise be taken for the
  // string's end.
  track += QByteArray("\xFF\x2F\x00", 3);
  QByteArray file("MThd");
  big(file, 6, 4);
  big(file, 0, 2); // one track
  big(file, 1, 2);
  big(file, kTicks, 2);
  file += "MTrk";
  // The chunk header carries the track's length, which is why the track is built completely before
  // the file.
  big(file, quint32(track.size()), 4);
  file += track;
  return WriteFile(path, file);
}

bool MakeChapterFile(const QString &path) {
  const QString meta = path + ".txt";
  QByteArray text = ";FFMETADATA1\n";
  const char *titles[] = {"开头", "Middle", "End"};
  // Times are in milliseconds and each chapter begins where the one before ends: the second runs
  // from 2000 to 4000.
  for (int i = 0; i < 3; ++i)
    text += QStringLiteral("[CHAPTER]\nTIMEBASE=1/1000\nSTART=%1\nEND=%2\ntitle=%3\n")
                .arg(i * 2000)
                .arg(i * 2000 + 2000)
                .arg(QString::fromUtf8(titles[i]))
                .toUtf8();
  if (!WriteFile(meta, text))
    return false;
  QProcess p;
  // Input 0 is the generated picture and input 1 the metadata file, so both map options name 1.
  // The -y option keeps ffmpeg from asking before it overwrites.
  p.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc=size=160x120:rate=25:duration=6", "-i", meta, "-map_metadata", "1",
                     "-map_chapters", "1", "-c:v", "libx264", "-g", "25", path});
  const bool ok =
      p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  QFile::remove(meta);
  return ok;
}

bool MakeQuadrantFile(const QString &path, const QSize &size, const QString &sar) {
  // Each quadrant is half the size, rounded down: 320x240 gives 160x120. An odd width or height
  // therefore comes out one pixel smaller.
  const QString quarter =
      QStringLiteral("s=%1x%2:r=25:d=4").arg(size.width() / 2).arg(size.height() / 2);
  const QString graph = QStringLiteral("color=c=red:%1[a];color=c=lime:%1[b];color=c=blue:%1[c];"
                                       "color=c=white:%1[d];[a][b]hstack[t];[c][d]hstack[u];"
                                       "[t][u]vstack,setsar=%2,format=yuv420p[out0]")
                            .arg(quarter, sar);
  QProcess p;
  p.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", graph, "-c:v", "mpeg4",
                     "-q:v", "2", "-g", "25", path});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool MakeMediaFile(const QString &path, const QString &kind, int seconds, int width, int height) {
  const int fps = 25;
  const QString buffers = QString::number(seconds * fps);
  // Whole buffers of 1024 samples: 2 seconds give 88200 / 1024 = 86, so the sound ends slightly
  // before the picture.
  const QString abuffers = QString::number(seconds * 44100 / 1024);
  const QString caps = QStringLiteral("video/x-raw,width=%1,height=%2,framerate=%3/1")
                           .arg(width)
                           .arg(height)
                           .arg(fps);
  // Both chains end in "!" so that the branches below can append an encoder directly.
  QStringList video = {"videotestsrc", "num-buffers=" + buffers,
                       "pattern=ball", "!",
                       caps,           "!",
                       "videoconvert", "!"};
  QStringList audio = {"audiotestsrc",
                       "num-buffers=" + abuffers,
                       "samplesperbuffer=1024",
                       "!",
                       "audio/x-raw,rate=44100,channels=2",
                       "!",
                       "audioconvert",
                       "!"};
  QString program = QStringLiteral("gst-launch-1.0");
  QStringList args = {"-q"};
  const QString out = "location=" + path;
  // The muxer is named m, and the audio chain ends in "m." to join the same muxer; this lets two
  // chains feed one file.
  if (kind == "avi") {
    args << video << "x264enc"
         << "key-int-max=25"
         << "speed-preset=ultrafast"
         << "!"
         << "avimux"
         << "name=m"
         << "!"
         << "filesink" << out;
    args << audio << "lamemp3enc"
         << "!"
         << "m.";
  } else if (kind == "mp4") {
    args << video << "x264enc"
         << "key-int-max=25"
         << "speed-preset=ultrafast"
         << "!"
         << "h264parse"
         << "!"
         << "mp4mux"
         << "name=m"
         << "!"
         << "filesink" << out;
    args << audio << "avenc_aac"
         << "!"
         << "m.";
  } else if (kind == "mkv") {
    args << video << "x264enc"
         << "key-int-max=25"
         << "speed-preset=ultrafast"
         << "!"
         << "matroskamux"
         << "name=m"
         << "!"
         << "filesink" << out;
    args << audio << "vorbisenc"
         << "!"
         << "m.";
  } else if (kind == "mpg" || kind == "mpeg1" || kind == "dat") {
    // GStreamer's MPEG encoders refuse the test source's frame rates here;
    // ffmpeg writes the same program streams (and the VCD layout).
    program = QStringLiteral("ffmpeg");
    // Assigned, not appended: the -q meant for gst-launch must not reach ffmpeg.
    args = {"-nostdin",
            "-v",
            "error",
            "-y",
            "-f",
            "lavfi",
            "-i",
            QStringLiteral("testsrc=duration=%1:size=%2x%3:rate=%4")
                .arg(seconds)
                .arg(width)
                .arg(height)
                .arg(fps),
            "-f",
            "lavfi",
            "-i",
            QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)};
    // The VCD target chooses its own picture size and rates, so the width and height asked for do
    // not survive in a "dat" file.
    if (kind == "mpg")
      args << "-c:v"
           << "mpeg2video"
           << "-b:v"
           << "2M"
           << "-g"
           << "25"
           << "-c:a"
           << "mp2"
           << "-f"
           << "mpeg";
    else if (kind == "mpeg1")
      args << "-c:v"
           << "mpeg1video"
           << "-b:v"
           << "1M"
           << "-c:a"
           << "mp2"
           << "-f"
           << "mpeg";
    else
      args << "-target"
           << "pal-vcd";
    // With the "file:" prefix a colon in the name is not read as a protocol.
    args << "file:" + QFileInfo(path).absoluteFilePath();
  } else if (kind == "mp3") {
    args << audio << "lamemp3enc"
         << "!"
         << "id3v2mux"
         << "!"
         << "filesink" << out;
  } else if (kind == "wav") {
    args << audio << "wavenc"
         << "!"
         << "filesink" << out;
  } else if (kind == "ogg") {
    args << audio << "vorbisenc"
         << "!"
         << "oggmux"
         << "!"
         << "filesink" << out;
  } else {
    // An unknown kind ends here, before a folder is made or a program started.
    return false;
  }
  QDir().mkpath(QFileInfo(path).absolutePath());
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  if (!p.waitForFinished(120000))
    return false;
  // An empty file counts as a failure even when the encoder reports success.
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && QFileInfo(path).size() > 0;
}

namespace {

// Stays 0 until a server of our own accepts connections. StopOwnServer must not signal 0, which
// would reach the whole process group.
qint64 ownServerPid = 0;

void StopOwnServer() {
  if (ownServerPid > 0)
    ::kill(pid_t(ownServerPid), SIGTERM);
}

// Binding to port 0 lets the system choose, and getsockname tells which port it was. The socket is
// closed before the server starts, so the port is not reserved; StartOwnServer tries again with
// another when no server answers.
int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

bool Accepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Starts build/tests/testhttpd on a free port; the base URL or empty.
QString StartOwnServer() {
  QString server = QCoreApplication::applicationDirPath() + "/testhttpd";
  if (!QFileInfo(server).isExecutable())
    server = BinDir() + "../tests/testhttpd";
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = FreePort();
    qint64 pid = 0;
    if (port <= 0 || !QProcess::startDetached(server, {QString::number(port)}, {}, &pid))
      continue;
    // startDetached returns once the process exists, not once it listens, so the port is polled
    // for up to 5 seconds.
    QDeadlineTimer deadline(5000);
    while (!Accepts(port) && !deadline.hasExpired())
      QThread::msleep(20);
    if (!Accepts(port)) {
      ::kill(pid_t(pid), SIGTERM);
      continue;
    }
    ownServerPid = pid;
    std::atexit(StopOwnServer);
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
  }
  return {};
}

// Reports the reply as consumed. Without a write function curl would print it to standard output,
// and a smaller count would abort the transfer.
size_t Discard(char *, size_t size, size_t count, void *) {
  return size * count;
}

} // namespace

QString TestHttpBase() {
  static QMutex mutex;
  // Held during the start as well, so that threads asking at once do not each start a server. A
  // failure is not remembered: the next call tries again.
  QMutexLocker locker(&mutex);
  QByteArray env = qgetenv("VIDORA_TEST_HTTP");
  if (!env.isEmpty())
    return QString::fromUtf8(env);
  const QString base = StartOwnServer();
  if (base.isEmpty())
    return QStringLiteral("http://127.0.0.1:9"); // fails fast, the tests say why
  qputenv("VIDORA_TEST_HTTP", base.toUtf8());
  return base;
}

static size_t Collect(char *data, size_t size, size_t n, void *out) {
  static_cast<QByteArray *>(out)->append(data, qsizetype(size * n));
  return size * n;
}

// Runs the prepared request (bounded, no signals) and frees it; the HTTP
// status, or -1 when no reply came.
static long PerformAndClean(CURL *curl) {
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  long status = -1;
  // An HTTP error is still a completed transfer: a 404 returns 404, not -1.
  if (curl_easy_perform(curl) == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

int HttpPost(const QString &url, const QByteArray &body) {
  CURL *curl = curl_easy_init();
  if (!curl)
    return -1;
  const QByteArray u = url.toUtf8();
  curl_easy_setopt(curl, CURLOPT_URL, u.constData());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
  // The explicit size lets the body contain zero bytes. curl keeps only a pointer to the body,
  // which must live until the request has run.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  // Raw bytes: a form body is refused by the server beyond 8 KB.
  curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  const int status = int(PerformAndClean(curl));
  // curl does not copy the header list, so it is freed only after the transfer.
  curl_slist_free_all(headers);
  return status;
}

QByteArray HttpGet(const QString &url) {
  CURL *curl = curl_easy_init();
  if (!curl)
    return {};
  const QByteArray u = url.toUtf8();
  QByteArray body;
  curl_easy_setopt(curl, CURLOPT_URL, u.constData());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const long status = PerformAndClean(curl);
  // Data collected before a timeout or with an error status is dropped, so a partial body is never
  // returned.
  return status >= 200 && status < 300 ? body : QByteArray();
}

TProbe ProbeMedia(const QString &path) {
  TProbe out;
  QProcess p;
  p.start(QStringLiteral("ffprobe"),
          {"-v", "error", "-count_frames", "-show_format", "-show_streams", "-of", "json", path});
  if (!p.waitForFinished(60000) || p.exitCode() != 0)
    return out;
  const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  out.format = root.value("format").toObject().value("format_name").toString();
  // ffprobe writes this number as a JSON string; reading it directly as a double would give 0.
  out.duration = root.value("format").toObject().value("duration").toString().toDouble();
  for (const QJsonValue &v : root.value("streams").toArray()) {
    const QJsonObject s = v.toObject();
    out.codecs << s.value("codec_name").toString();
    // The count is there because of -count_frames. With several video streams the last one's count
    // stands.
    if (s.value("codec_type").toString() == QLatin1String("video"))
      out.frames = s.value("nb_read_frames").toString().toInt();
  }
  return out;
}

int FinishTests(int result) {
  const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
  // A result of 0 is required too, since a failure outside the tests leaves their counts at zero.
  // A run that selects no tests has none skipped and prints nothing.
  if (result == 0 && unit.failed_test_count() == 0 && unit.successful_test_count() == 0 &&
      unit.skipped_test_count() > 0) {
    std::printf("vidora-test: every test was skipped\n");
    std::fflush(stdout);
  }
  return result;
}

} // namespace testsupport
