// Squeezo's rules without windows: its command line, the encoder call, the
// encoder's progress lines and when a job counts as done.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A job handed over on the command line.
struct TCompressArgs {
  bool HasJob = false; // source and target given
  QString Source;      // paths exactly as given: Linux names are case-sensitive
  QString Target;
  bool AutoExit = false;     // "-E": close when the job has ended
  bool DeleteSource = false; // "-D": delete the source after a finished job
};

// Reads Squeezo's arguments (without the program name). Fewer than two: no
// job and every switch ignored. The switches are matched without case
// anywhere, also in the first two places, which still count as the paths.
TCompressArgs ParseCompressArgs(const QStringList &args);

// Where Squeezo expects its encoder: "Tools/producer" in appFolder.
QString EncoderPathIn(const QString &appFolder);

// The encoder's argument list: -i source -o target.
QStringList EncoderArguments(const QString &source, const QString &target);

// A line of the encoder's standard output, "PROGRESS n": n in 0..100; -1 for
// any other line.
int ParseProgressLine(const QByteArray &line);

// An encoding is done only when the encoder ended normally with status 0 and
// left a non-empty output file.
bool EncodingSucceeded(bool normalExit, int exitCode, const QString &outputFile);

// Status text while encoding, with the percentage once one is known.
QString CompressingText(int percent);
