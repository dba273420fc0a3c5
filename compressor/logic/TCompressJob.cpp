#include "TCompressJob.h"

#include "UCompress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

bool SameFile(const QString &a, const QString &b) {
  const QString ca = QFileInfo(a).canonicalFilePath();
  return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

TCompressJob::TCompressJob(QObject *parent) : QObject(parent) {}

TCompressJob::~TCompressJob() {
  if (Process) {
    QSignalBlocker block(this);
    Cancel();
  }
}

void TCompressJob::Start(const QString &encoderPath, const QString &source, const QString &target,
                         bool deleteSource) {
  if (Process) // one job at a time; the window disables its button meanwhile
    return;
  SourceFile = source;
  TargetFile = target;
  DeleteSource = deleteSource;
  // Encoding a file onto itself would lose it (and with -D delete the result).
  if (target.isEmpty() || SameFile(source, target))
    return FinishLater(TOutcome::Failed);
  // Jobs for this target that were killed left their files behind.
  RemoveStaleTemporaries(target);
  TempLock = CreateLockedTempBeside(target, TempFile);
  if (TempLock < 0)
    return FinishLater(TOutcome::Failed);

  Process = new QProcess(this);
  Process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  Process->setStandardInputFile(QProcess::nullDevice());
  connect(Process, &QProcess::readyReadStandardOutput, this, &TCompressJob::ReadOutput);
  connect(Process, &QProcess::finished, this, &TCompressJob::ProcessFinished);
  connect(Process, &QProcess::errorOccurred, this, &TCompressJob::ProcessError);
  Process->start(encoderPath, EncoderArguments(source, TempFile));
}

void TCompressJob::ReadOutput() {
  while (Process && Process->canReadLine()) {
    const int percent = ParseProgressLine(Process->readLine());
    if (percent >= 0)
      emit Progress(percent);
  }
}

void TCompressJob::ProcessFinished(int exitCode, QProcess::ExitStatus status) {
  ReadOutput();
  const bool ok = EncodingSucceeded(status == QProcess::NormalExit, exitCode, TempFile) &&
                  std::rename(QFile::encodeName(TempFile).constData(),
                              QFile::encodeName(TargetFile).constData()) == 0;
  if (!ok)
    return Finish(TOutcome::Failed);
  TempFile.clear();
  ReleaseTempLock();
  if (DeleteSource)
    QFile::remove(SourceFile);
  Finish(TOutcome::Completed);
}

void TCompressJob::ProcessError(QProcess::ProcessError error) {
  // Other errors are followed by finished(); a failed start is not.
  if (error == QProcess::FailedToStart)
    Finish(TOutcome::Failed);
}

void TCompressJob::Cancel() {
  if (!Process)
    return;
  Process->disconnect(this);
  Process->terminate();
  if (!Process->waitForFinished(5000)) {
    Process->kill();
    Process->waitForFinished(2000);
  }
  Finish(TOutcome::Cancelled);
}

void TCompressJob::Finish(TOutcome outcome) {
  if (!TempFile.isEmpty()) {
    QFile::remove(TempFile);
    TempFile.clear();
  }
  ReleaseTempLock();
  if (Process) {
    Process->disconnect(this);
    Process->deleteLater();
    Process = nullptr;
  }
  emit Finished(outcome);
}

void TCompressJob::FinishLater(TOutcome outcome) {
  QTimer::singleShot(0, this, [this, outcome] { Finish(outcome); });
}

void TCompressJob::ReleaseTempLock() {
  if (TempLock >= 0)
    ::close(TempLock);
  TempLock = -1;
}
