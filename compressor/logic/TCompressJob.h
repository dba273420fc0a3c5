// One compression job: runs the encoder on the event loop (the window stays
// responsive), reports its progress and replaces the target only with a
// finished encoding.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

#include "UCompress.h"

class TCompressJob final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TCompressJob)

public:
  enum class TOutcome {
    Completed, // encoder exited 0 with a non-empty file, now at the target
    Failed,    // not started, failed, or no usable output: target and source untouched
               // (Fault() says why)
    Cancelled  // stopped by Cancel: target and source untouched
  };
  Q_ENUM(TOutcome)

  explicit TCompressJob(QObject *parent = nullptr);
  ~TCompressJob() override;

  // Starts encoderPath directly (no shell) with -i source -o <temporary file
  // beside target>. The result always arrives through Finished, never inside
  // this call. With deleteSource the source is removed after a completed job.
  // Ignored while a job runs.
  void Start(const QString &encoderPath, const QString &source, const QString &target,
             bool deleteSource);
  bool Running() const { return m_process != nullptr; }
  // Ends a running encoder, waiting up to the grace time for it to clean up
  // (then it is killed), and throws its output away; Finished(Cancelled) is
  // emitted before returning.
  void Cancel();
  // How long Cancel waits after asking the encoder to end, and after killing
  // it (defaults 5000 and 2000 ms).
  void SetCancelTimes(int graceMs, int killWaitMs);
  // Why the last job failed (None after a completed one); set when Finished
  // is emitted.
  TCompressFault Fault() const { return m_fault; }
  // Where the job notes its target while it runs (JobRecordFolder by
  // default; empty: nowhere).
  void SetRecordFolder(const QString &folder) { m_recordFolder = folder; }

signals:
  void Progress(int percent);
  void Finished(TCompressJob::TOutcome outcome);

private:
  void ProcessFinished(int exitCode, QProcess::ExitStatus status);
  void ProcessError(QProcess::ProcessError error);
  void ReadOutput();
  void Finish(TOutcome outcome, TCompressFault fault = TCompressFault::Other);
  void FinishLater(TOutcome outcome, TCompressFault fault);
  void ReleaseTempLock();

  QProcess *m_process = nullptr;
  QString m_tempFile;
  int m_tempLock = -1; // flock held on m_tempFile while the job runs
  QString m_recordFolder = JobRecordFolder();
  QString m_recordFile;
  int m_recordLock = -1; // flock held on m_recordFile while the job runs
  TCompressFault m_fault = TCompressFault::None;
  QString m_sourceFile;
  QString m_targetFile;
  bool m_deleteSource = false;
  int m_graceMs = 5000;
  int m_killWaitMs = 2000;
};
