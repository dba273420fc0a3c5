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

// The files the open dialog's first filter shows: every video kind the
// encoder reads, as "*.ext" patterns.
QStringList SourcePatterns();

// Why a job failed.
enum class TCompressFault {
  None,
  NotMedia,          // the source is no video the encoder can read
  TargetNotWritable, // no file can be made beside the target
  DiskFull,          // the target's file system ran out of space
  Other              // not started, stopped, or any other failure
};
// The fault an encoder's exit status names (the adapter's statuses; an
// encoder of another make that fails: Other).
TCompressFault FaultOfEncoderStatus(int exitCode);
// The fault of a failed step of our own on the target's folder (an errno).
TCompressFault FaultOfErrno(int error);
// "压缩时发生错误，压缩停止" followed by which fault it was.
QString FailureText(TCompressFault fault);

// Squeezo's exit status: the outcome of the last job the window started (0
// when none was).
enum class TSqueezoExit : int {
  Success = 0,
  Failed = 1, // any other failure: no encoder, no source, stopped, ...
  NotMedia = 2,
  TargetNotWritable = 3,
  DiskFull = 4
};
TSqueezoExit ExitFor(bool completed, TCompressFault fault);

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
// release the lock) and fills tempPath, or -1 with errno set.
int CreateLockedTempBeside(const QString &target, QString &tempPath);

// Where running jobs note their targets, so that the next start of Squeezo
// can clear what a killed job left in any folder: "Squeezo/jobs/" in
// $XDG_STATE_HOME (else ~/.local/state), ending in "/".
QString JobRecordFolder();
// Notes target (made absolute) for a job that starts: a new file "job.XXXXXX"
// in folder, made first, locked for as long as the job runs. Returns its
// descriptor and fills recordPath, or -1 (the job then runs without one).
int BeginJobRecord(const QString &folder, const QString &target, QString &recordPath);
// The job has ended and left nothing behind: its record goes.
void EndJobRecord(int fd, const QString &recordPath);
// For every record in folder whose lock is free (its job was killed): the
// stale temporaries of its target (RemoveStaleTemporaries), then the record.
// A running job's record and files are left alone. Returns how many
// temporaries were removed.
int RemoveLeftoversOfKilledJobs(const QString &folder);
