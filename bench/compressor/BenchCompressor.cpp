// Squeezo "in.avi" "out.rm" -E against ffmpeg alone with the adapter's options,
// on a 60-second 640x480 AVI, and on a 1-second clip for the fixed cost of a
// job. Rounds alternate so both see the same machine state; the best and the
// median times and their overheads are printed (the best is the steadier
// figure on a busy machine).
#include "UEncodeCommand.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Runs program to its end; the wall time in seconds, or -1 when it failed.
double Timed(const QString &program, const QStringList &args, const QString &output) {
  QFile::remove(output);
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  p.start(program, args);
  if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return -1;
  const double seconds = clock.nsecsElapsed() / 1e9;
  return QFile(output).size() > 0 ? seconds : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

QStringList ToQt(const std::vector<std::string> &args) {
  QStringList list;
  for (const auto &a : args)
    list << QString::fromStdString(a);
  return list;
}

// A recording as the player makes them: 640x480 video with sound.
bool MakeCapture(const QString &file, int seconds) {
  const QString len = QString::number(seconds);
  QProcess gen;
  gen.setProcessChannelMode(QProcess::ForwardedChannels);
  gen.start("ffmpeg", {"-nostdin",
                       "-v",
                       "error",
                       "-f",
                       "lavfi",
                       "-i",
                       "testsrc2=size=640x480:rate=25:duration=" + len,
                       "-f",
                       "lavfi",
                       "-i",
                       "sine=frequency=440:duration=" + len,
                       "-c:v",
                       "mpeg4",
                       "-q:v",
                       "4",
                       "-c:a",
                       "libmp3lame",
                       "-b:a",
                       "128k",
                       file});
  return gen.waitForFinished(600000) && gen.exitCode() == 0;
}

// Alternating rounds of both on source; false when a run failed.
bool Measure(const QTemporaryDir &dir, const QString &source, int rounds, const char *title) {
  const QString direct = dir.filePath("direct.rm");
  const QString viaSqueezo = dir.filePath("squeezo.rm");
  const QString squeezo = QStringLiteral(VIDORA_BIN_DIR "Squeezo");
  const QStringList ffmpegArgs =
      ToQt(producer::FfmpegArguments(source.toStdString(), direct.toStdString()));
  std::printf("%s\n", title);
  std::vector<double> ffmpegTimes, squeezoTimes;
  for (int i = 0; i < rounds; ++i) {
    const double a = Timed("ffmpeg", ffmpegArgs, direct);
    const double b = Timed(squeezo, {source, viaSqueezo, "-E"}, viaSqueezo);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "round %d failed (ffmpeg %.3f, Squeezo %.3f)\n", i + 1, a, b);
      return false;
    }
    ffmpegTimes.push_back(a);
    squeezoTimes.push_back(b);
    std::printf("  round %d: ffmpeg %.3f s, Squeezo job %.3f s\n", i + 1, a, b);
  }
  const double f = Median(ffmpegTimes), s = Median(squeezoTimes);
  const double fBest = *std::min_element(ffmpegTimes.begin(), ffmpegTimes.end());
  const double sBest = *std::min_element(squeezoTimes.begin(), squeezoTimes.end());
  std::printf("  best of %d: ffmpeg %.3f s, Squeezo job %.3f s, overhead %+.0f ms = %+.1f %%\n",
              rounds, fBest, sBest, (sBest - fBest) * 1000, (sBest - fBest) / fBest * 100.0);
  std::printf("  median of %d: ffmpeg %.3f s, Squeezo job %.3f s, overhead %+.0f ms = %+.1f %%\n",
              rounds, f, s, (s - f) * 1000, (s - f) / f * 100.0);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
  QTemporaryDir dir;
  const QString capture = dir.filePath("capture.avi");
  const QString clip = dir.filePath("clip.avi");
  if (!MakeCapture(capture, 60) || !MakeCapture(clip, 1)) {
    std::fprintf(stderr, "could not generate the sources\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!Measure(dir, capture, rounds, "60 s 640x480 AVI (goal: overhead under 5 %)") ||
      !Measure(dir, clip, rounds, "1 s 640x480 AVI (the fixed cost of a job)"))
    return 1;
  return 0;
}
