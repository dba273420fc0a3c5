// Squeezo "in.avi" "out.rm" -E against ffmpeg alone with the adapter's options,
// on a 60-second 640x480 AVI. Rounds alternate so both see the same machine
// state; the medians and the overhead are printed.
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

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  QTemporaryDir dir;
  const QString source = dir.filePath("capture.avi");
  // A recording as the player makes them: 60 s of 640x480 video with sound.
  QProcess gen;
  gen.setProcessChannelMode(QProcess::ForwardedChannels);
  gen.start("ffmpeg", {"-nostdin",
                       "-v",
                       "error",
                       "-f",
                       "lavfi",
                       "-i",
                       "testsrc2=size=640x480:rate=25:duration=60",
                       "-f",
                       "lavfi",
                       "-i",
                       "sine=frequency=440:duration=60",
                       "-c:v",
                       "mpeg4",
                       "-q:v",
                       "4",
                       "-c:a",
                       "libmp3lame",
                       "-b:a",
                       "128k",
                       source});
  if (!gen.waitForFinished(600000) || gen.exitCode() != 0) {
    std::fprintf(stderr, "could not generate the source\n");
    return 1;
  }
  const QString direct = dir.filePath("direct.rm");
  const QString viaSqueezo = dir.filePath("squeezo.rm");
  const QString squeezo = QStringLiteral(VIDORA_BIN_DIR "Squeezo");
  qputenv("QT_QPA_PLATFORM", "offscreen");

  std::vector<double> ffmpegTimes, squeezoTimes;
  for (int i = 0; i < rounds; ++i) {
    const double a =
        Timed("ffmpeg", ToQt(producer::FfmpegArguments(source.toStdString(), direct.toStdString())),
              direct);
    const double b = Timed(squeezo, {source, viaSqueezo, "-E"}, viaSqueezo);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "round %d failed (ffmpeg %.3f, Squeezo %.3f)\n", i + 1, a, b);
      return 1;
    }
    ffmpegTimes.push_back(a);
    squeezoTimes.push_back(b);
    std::printf("round %d: ffmpeg %.3f s, Squeezo job %.3f s\n", i + 1, a, b);
  }
  const double f = Median(ffmpegTimes), s = Median(squeezoTimes);
  std::printf("median over %d rounds: ffmpeg %.3f s, Squeezo job %.3f s, overhead %.1f %% "
              "(goal: under 5 %%)\n",
              rounds, f, s, (s - f) / f * 100.0);
  return 0;
}
