#include "TCompressJob.h"

#include "PlatFs.h"
#include "PlatNames.h"
#include "UCompress.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>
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
  if (m_process) {
    QSignalBlocker block(this);
    Cancel();
  }
}

void TCompressJob::Start(const QString &encoderPath, const QString &source, const QString &target,
                         bool deleteSource) {
  if (m_process) // one job at a time; the window disables its button meanwhile
    return;
  m_sourceFile = source;
  m_targetFile = target;
  m_deleteSource = deleteSource;
  m_fault = TCompressFault::None;
  // Encoding a file onto itself would lose it (and with -D delete the result).
  if (target.isEmpty() || SameFile(source, target))
    return FinishLater(TOutcome::Failed, TCompressFault::Other);
  // Noted before any file is made beside the target: should this process be
  // killed, the next start of Squeezo clears what the job left.
  m_recordLock = BeginJobRecord(m_recordFolder, target, m_recordFile);
  // Jobs for this target that were killed left their files behind.
  RemoveStaleTemporaries(target);
  m_tempLock = CreateLockedTempBeside(target, m_tempFile);
  if (m_tempLock < 0)
    return FinishLater(TOutcome::Failed, FaultOfErrno(errno));

  m_process = new QProcess(this);
  m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_process->setStandardInputFile(QProcess::nullDevice());
  connect(m_process, &QProcess::readyReadStandardOutput, this, &TCompressJob::ReadOutput);
  connect(m_process, &QProcess::finished, this, &TCompressJob::ProcessFinished);
  connect(m_process, &QProcess::errorOccurred, this, &TCompressJob::ProcessError);
  const QStringList args = EncoderArguments(source, m_tempFile);
  auto command = std::make_shared<TRawCommand>(encoderPath, args);
  // On success the encoder replaces the child; should the exec fail, QProcess
  // goes on and reports the program as not started.
  m_process->setChildProcessModifier(
      [command] { ::execv(command->Argv[0], command->Argv.data()); });
  m_process->start(encoderPath, args);
}

void TCompressJob::ReadOutput() {
  while (m_process && m_process->canReadLine()) {
    const int percent = ParseProgressLine(m_process->readLine());
    if (percent >= 0)
      emit Progress(percent);
  }
}

void TCompressJob::ProcessFinished(int exitCode, QProcess::ExitStatus status) {
  ReadOutput();
  if (status != QProcess::NormalExit)
    return Finish(TOutcome::Failed);
  if (exitCode != 0)
    return Finish(TOutcome::Failed, FaultOfEncoderStatus(exitCode));
  if (!EncodingSucceeded(true, exitCode, m_tempFile))
    return Finish(TOutcome::Failed);
  if (const int error = plat::RenameReplace(m_tempFile, m_targetFile); error != 0)
    return Finish(TOutcome::Failed, FaultOfErrno(error));
  m_tempFile.clear();
  ReleaseTempLock();
  if (m_deleteSource)
    plat::RemoveFile(m_sourceFile);
  Finish(TOutcome::Completed, TCompressFault::None);
}

void TCompressJob::ProcessError(QProcess::ProcessError error) {
  // Other errors are followed by finished(); a failed start is not.
  if (error == QProcess::FailedToStart)
    Finish(TOutcome::Failed);
}

void TCompressJob::Cancel() {
  if (!m_process)
    return;
  m_process->disconnect(this);
  m_process->terminate();
  if (!m_process->waitForFinished(m_graceMs)) {
    m_process->kill();
    m_process->waitForFinished(m_killWaitMs);
  }
  Finish(TOutcome::Cancelled);
}

void TCompressJob::SetCancelTimes(int graceMs, int killWaitMs) {
  m_graceMs = std::max(0, graceMs);
  m_killWaitMs = std::max(0, killWaitMs);
}

void TCompressJob::Finish(TOutcome outcome, TCompressFault fault) {
  if (!m_tempFile.isEmpty()) {
    plat::RemoveFile(m_tempFile);
    m_tempFile.clear();
  }
  ReleaseTempLock();
  EndJobRecord(m_recordLock, m_recordFile);
  m_recordLock = -1;
  m_recordFile.clear();
  m_fault = fault;
  if (m_process) {
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;
  }
  emit Finished(outcome);
}

void TCompressJob::FinishLater(TOutcome outcome, TCompressFault fault) {
  QTimer::singleShot(0, this, [this, outcome, fault] { Finish(outcome, fault); });
}

void TCompressJob::ReleaseTempLock() {
  if (m_tempLock >= 0)
    ::close(m_tempLock);
  m_tempLock = -1;
}
