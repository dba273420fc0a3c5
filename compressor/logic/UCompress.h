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

// What "压缩" checks before a job, in this order.
enum class TJobCheck {
  Ready,
  NoEncoder, // "压缩工具不存在！"
  NoSource   // "原文件不存在！"
};
// Both must be regular files.
TJobCheck CheckCompressJob(const QString &encoderPath, const QString &source);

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

// The hidden temporary encodings that jobs for target write beside it: the
// job's own (".NAME.XXXXXX.rm") and the encoder's inside it
// ("..NAME.XXXXXX.rm.XXXXXX.rm"), NAME being the target's file name,
// shortened when long. A writer holds an flock on its file while
// it writes, so a file whose lock is free was left by a job that was killed.
// Removes those stale ones and returns how many; a file being written by a
// job that runs right now is left alone.
int RemoveStaleTemporaries(const QString &target);

// Creates the job's temporary file beside target with a new file's usual mode
// and takes its writer's lock. Returns the locked descriptor (close it to
// release the lock) and fills tempPath, or -1.
int CreateLockedTempBeside(const QString &target, QString &tempPath);
