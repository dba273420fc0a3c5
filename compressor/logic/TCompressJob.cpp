#include "TCompressJob.h"

#include "PlatFs.h"
#include "PlatNames.h"
#include "UCompress.h"

#include <QTimer>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool SameFile(const QString &a, const QString &b) {
  struct stat sa {
  }, sb{};
  return ::stat(plat::NameToBytes(a).constData(), &sa) == 0 &&
         ::stat(plat::NameToBytes(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The encoder's command line as bytes. QProcess encodes its arguments as
// UTF-8 and would change names that are not; the child started for it execs
// the encoder with these instead (prepared here: nothing is allocated after
// the fork).
struct TRawCommand {
  std::vector<QByteArray> Store;
  std::vector<char *> Argv;

  TRawCommand(const QString &program, const QStringList &args) {
    Store.push_back(plat::NameToBytes(program));
    for (const QString &a : args)
      Store.push_back(plat::NameToBytes(a));
    for (QByteArray &b : Store)
      Argv.push_back(b.data());
    Argv.push_back(nullptr);
  }
};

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
  const QStringList args = EncoderArguments(source, TempFile);
  auto command = std::make_shared<TRawCommand>(encoderPath, args);
  // On success the encoder replaces the child; should the exec fail, QProcess
  // goes on and reports the program as not started.
  Process->setChildProcessModifier([command] { ::execv(command->Argv[0], command->Argv.data()); });
  Process->start(encoderPath, args);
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
                  plat::RenameReplace(TempFile, TargetFile) == 0;
  if (!ok)
    return Finish(TOutcome::Failed);
  TempFile.clear();
  ReleaseTempLock();
  if (DeleteSource)
    plat::RemoveFile(SourceFile);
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
    plat::RemoveFile(TempFile);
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
