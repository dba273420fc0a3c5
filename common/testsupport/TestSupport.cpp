#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace testsupport {

QString BinDir() {
  QByteArray env = qgetenv("VIDORA_BIN_DIR");
  if (!env.isEmpty())
    return QString::fromUtf8(env);
  return QStringLiteral(VIDORA_BIN_DIR);
}

QString SourceDir() { return QStringLiteral(VIDORA_SOURCE_DIR); }

bool WriteFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  return f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll();
}

bool WaitFor(const std::function<bool()> &pred, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!pred()) {
    if (deadline.hasExpired())
      return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

bool MakeMediaFile(const QString &path, const QString &kind, int seconds, int width, int height) {
  const int fps = 25;
  const QString buffers = QString::number(seconds * fps);
  const QString abuffers = QString::number(seconds * 44100 / 1024);
  const QString caps = QStringLiteral("video/x-raw,width=%1,height=%2,framerate=%3/1")
                           .arg(width)
                           .arg(height)
                           .arg(fps);
  QStringList video = {"videotestsrc", "num-buffers=" + buffers, "pattern=ball", "!", caps, "!",
                       "videoconvert", "!"};
  QStringList audio = {"audiotestsrc", "num-buffers=" + abuffers, "samplesperbuffer=1024",
                       "!", "audio/x-raw,rate=44100,channels=2", "!", "audioconvert", "!"};
  QStringList args = {"-q"};
  const QString out = "location=" + path;
  if (kind == "avi") {
    args << video << "x264enc" << "key-int-max=25" << "speed-preset=ultrafast" << "!"
         << "avimux" << "name=m" << "!" << "filesink" << out;
    args << audio << "lamemp3enc" << "!" << "m.";
  } else if (kind == "mp4") {
    args << video << "x264enc" << "key-int-max=25" << "speed-preset=ultrafast" << "!"
         << "h264parse" << "!" << "mp4mux" << "name=m" << "!" << "filesink" << out;
    args << audio << "avenc_aac" << "!" << "m.";
  } else if (kind == "mkv") {
    args << video << "x264enc" << "key-int-max=25" << "speed-preset=ultrafast" << "!"
         << "matroskamux" << "name=m" << "!" << "filesink" << out;
    args << audio << "vorbisenc" << "!" << "m.";
  } else if (kind == "mpg") {
    args << video << "avenc_mpeg2video" << "gop-size=25" << "!" << "mpegvideoparse" << "!"
         << "mpegpsmux" << "name=m" << "!" << "filesink" << out;
    args << audio << "avenc_mp2" << "!" << "mpegaudioparse" << "!" << "m.";
  } else if (kind == "mp3") {
    args << audio << "lamemp3enc" << "!" << "id3v2mux" << "!" << "filesink" << out;
  } else if (kind == "wav") {
    args << audio << "wavenc" << "!" << "filesink" << out;
  } else if (kind == "ogg") {
    args << audio << "vorbisenc" << "!" << "oggmux" << "!" << "filesink" << out;
  } else {
    return false;
  }
  QDir().mkpath(QFileInfo(path).absolutePath());
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QStringLiteral("gst-launch-1.0"), args);
  if (!p.waitForFinished(120000))
    return false;
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
         QFileInfo(path).size() > 0;
}

QString TestHttpBase() {
  QByteArray env = qgetenv("VIDORA_TEST_HTTP");
  if (!env.isEmpty())
    return QString::fromUtf8(env);
  return QStringLiteral("http://127.0.0.1:18080");
}

} // namespace testsupport
