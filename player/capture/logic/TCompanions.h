// Starting the suite's companion programs from the player's folder: each one
// directly by its full path (never through a shell, never looked up on
// PATH), without waiting for it. A missing program starts nothing and says
// nothing.
#pragma once

#include <QString>
#include <QStringList>

class TCompanions final {
public:
  // appFolder ends in "/".
  explicit TCompanions(const QString &appFolder);

  bool StartCamora();
  bool StartUpdexa();
  // For manual use: Squeezo opens empty.
  bool StartSqueezo();
  // A finished recording: Squeezo converts source into target and ends
  // ("-E"), deleting the source afterwards when asked ("-D").
  bool StartSqueezoJob(const QString &source, const QString &target, bool deleteSource);
  static QStringList SqueezoJobArguments(const QString &source, const QString &target,
                                         bool deleteSource);
  // The current file's folder (ending in "/") as the one argument; no
  // argument without a current file or when it is an address.
  bool StartReName(const QString &currentFile);
  // The arguments StartReName passes.
  static QStringList ReNameArguments(const QString &currentFile);

  QString ProgramPath(const QString &name) const { return m_appFolder + name; }

private:
  bool Start(const QString &name, const QStringList &arguments);

  QString m_appFolder;
};
