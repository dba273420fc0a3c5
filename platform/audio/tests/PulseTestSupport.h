// Helpers of the sound-server tests: pactl, and a module of the test's own
// that tests of other programs running at the same time cannot disturb.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs pactl with args; *ok tells whether it ran and succeeded.
inline QString Pactl(const QStringList &args, bool *ok = nullptr) {
  QProcess p;
  p.start(QStringLiteral("pactl"), args);
  const bool done =
      p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (ok)
    *ok = done;
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A null sink or source named prefix_<pid>, loaded for the object's lifetime
// (module stays empty when it could not be loaded).
struct TOwnPulseModule {
  // kind "module-null-sink" with key "sink_name", or "module-null-source"
  // with "source_name"; extra: more module arguments ("rate=32000").
  TOwnPulseModule(const QString &kind, const QString &key, const QString &prefix,
                  const QStringList &extra = {})
      : name(prefix + QStringLiteral("_%1").arg(QCoreApplication::applicationPid())) {
    bool ok = false;
    module = Pactl(QStringList{QStringLiteral("load-module"), kind, key + '=' + name} + extra, &ok);
    if (!ok)
      module.clear();
  }
  ~TOwnPulseModule() {
    if (!module.isEmpty())
      Pactl({QStringLiteral("unload-module"), module});
  }
  TOwnPulseModule(const TOwnPulseModule &) = delete;
  TOwnPulseModule &operator=(const TOwnPulseModule &) = delete;

  QString name, module;
};
