/*
 * Starts outside programs for the tests and turns what they leave behind into values to compare.
 * Probe goes through RunProgram to call ffprobe and reads its JSON, while OtherFiles looks at a
 * folder afterwards. The functions share no state, so they can be called in any order.
 */
#include "CompressorTestSupport.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace compressortest {

// A failed ffprobe run returns the defaults, so Ok is false and Duration stays -1.
TProbe Probe(const QString &file) {
  TProbe probe;
  const TRun run = RunProgram(QStringLiteral("ffprobe"),
                              {"-v", "error", "-show_entries",
                               "format=format_name,duration:stream=codec_type,codec_name", "-of",
                               "json", "file:" + QFileInfo(file).absoluteFilePath()},
                              60000);
  if (!run.NormalExit || run.ExitCode != 0)
    return probe;
  const QJsonObject root = QJsonDocument::fromJson(run.Out).object();
  probe.Ok = root.contains(QStringLiteral("format"));
  const QJsonObject format = root.value(QStringLiteral("format")).toObject();
  probe.Format = format.value(QStringLiteral("format_name")).toString();
  probe.Duration = format.value(QStringLiteral("duration")).toString().toDouble();
  for (const QJsonValue &v : root.value(QStringLiteral("streams")).toArray()) {
    const QJsonObject s = v.toObject();
    if (s.value(QStringLiteral("codec_type")).toString() == QLatin1String("video") &&
        probe.VideoCodec.isEmpty())
      probe.VideoCodec = s.value(QStringLiteral("codec_name")).toString();
  }
  return probe;
}

bool MakeVideo(const QString &path, const QString &kind, int seconds, int width, int height) {
  return testsupport::MakeMediaFile(path, kind, seconds, width, height);
}

QString ProducerPath() {
  return testsupport::BinDir() + QStringLiteral("Tools/producer");
}
QString SqueezoPath() {
  return testsupport::BinDir() + QStringLiteral("Squeezo");
}

TRun RunProgram(const QString &program, const QStringList &args, int timeoutMs,
                const QString &workingFolder) {
  TRun run;
  QProcess p;
  if (!workingFolder.isEmpty())
    p.setWorkingDirectory(workingFolder);
  // A program that reads its input gets end of file at once instead of waiting until the timeout.
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(program, args);
  run.Started = p.waitForStarted(10000);
  if (!run.Started)
    return run;
  // A timeout leaves Started true but NormalExit false and ExitCode -1, and drops the output.
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(5000);
    return run;
  }
  run.NormalExit = p.exitStatus() == QProcess::NormalExit;
  run.ExitCode = p.exitCode();
  run.Out = p.readAllStandardOutput();
  run.Err = p.readAllStandardError();
  return run;
}

QStringList OtherFiles(const QString &folder, const QStringList &keep) {
  QStringList rest;
  // Temporary files here begin with a dot, so without QDir::Hidden they would go unnoticed.
  // Folders are not listed.
  const auto names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString &name : names) {
    if (!keep.contains(name))
      rest << name;
  }
  return rest;
}

} // namespace compressortest
