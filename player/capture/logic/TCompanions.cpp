/*
 * Turns a program name and an argument list into a child process that nobody waits for. The public
 * starters differ only in name and arguments; Start builds the path, checks it and spawns. The
 * object holds just the folder, so a short-lived local one is enough for a start.
 */
#include "TCompanions.h"

#include <QFileInfo>

#include "PlatProcess.h"
#include "UFile.h"

TCompanions::TCompanions(const QString &appFolder) : m_appFolder(appFolder) {}

bool TCompanions::Start(const QString &name, const QStringList &arguments) {
  const QString program = ProgramPath(name);
  if (!QFileInfo(program).isExecutable())
    return false;
  const pid_t pid = plat::SpawnProcess(program, arguments);
  if (pid < 0)
    return false;
  // True means only that the process was spawned; how its job ends is not reported.
  plat::ReapInBackground(pid); // it runs on its own; the player never waits
  return true;
}

bool TCompanions::StartCamora() {
  return Start(QStringLiteral("Camora"), {});
}

bool TCompanions::StartUpdexa() {
  return Start(QStringLiteral("Updexa"), {});
}

bool TCompanions::StartSqueezo() {
  return Start(QStringLiteral("Squeezo"), {});
}

// The capture controller records its hand-offs from this same list, so an argument changed here
// changes both.
QStringList TCompanions::SqueezoJobArguments(const QString &source, const QString &target,
                                             bool deleteSource) {
  QStringList args{source, target, QStringLiteral("-E")};
  if (deleteSource)
    args << QStringLiteral("-D");
  return args;
}

bool TCompanions::StartSqueezoJob(const QString &source, const QString &target, bool deleteSource) {
  return Start(QStringLiteral("Squeezo"), SqueezoJobArguments(source, target, deleteSource));
}

QStringList TCompanions::ReNameArguments(const QString &currentFile) {
  if (currentFile.isEmpty() || currentFile.contains(QLatin1String("://")))
    return {};
  return {FolderOf(currentFile)};
}

bool TCompanions::StartReName(const QString &currentFile) {
  return Start(QStringLiteral("ReName"), ReNameArguments(currentFile));
}
